// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/formdata.h"

#include <cerrno>
#include <cstring>

#include "core/profile.h"
#include "intake/formsink.h"
#include "intake/intake.h"

namespace kestrune {

Status OpenFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, FormData& data)
{
    data.Close();
    if (form.database.empty())
        return Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\" has no Database");
    Status status;
    const auto target = FormDatabase(form, appPath, iniFile, status);
    if (!target)
        return status;
    Result<std::unique_ptr<FormTable>> opened = FormTable::Open(*target, password);
    if (!opened.ok())
        return opened.status();
    data.table = std::move(opened).value();
    return data.table->ReadRows(data.columns, data.count, data.rows);
}

Status ReadFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, TableContents& contents)
{
    contents = {};
    FormData data;
    if (Status s = OpenFormData(form, appPath, iniFile, password, data); !s.ok())
        return s;
    contents.columns = std::move(data.columns);
    contents.rows.reserve(data.count);
    std::vector<std::string> row;
    while (data.rows->Next(row))
        contents.rows.push_back(row);
    return data.rows->status();
}

void AppendFormDataRecord(std::string& out, const std::vector<std::string>& row)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        out += i ? ",\"" : "\"";
        const std::size_t at = out.size();
        out += row[i];
        for (std::size_t k = at; k < out.size(); ++k)
            if (out[k] == '"')
                out[k] = '\'';
        out += '"';
    }
    out += "\r\n";
}

Status WriteFormDataRecords(TableRows& rows, std::FILE* out, std::size_t& written)
{
    // Records go out a megabyte at a time: few writes, and no more than that held.
    constexpr std::size_t kFlushAt = std::size_t(1) << 20;
    written = 0;
    std::string buffer;
    std::vector<std::string> row;
    const auto flush = [&] {
        const bool ok = buffer.empty() || std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
        buffer.clear();
        return ok;
    };
    while (rows.Next(row)) {
        AppendFormDataRecord(buffer, row);
        ++written;
        if (buffer.size() >= kFlushAt && !flush())
            return Status::FromErrno(errno ? errno : EIO);
    }
    if (!rows.status().ok())
        return rows.status();
    if (!flush() || std::fflush(out) != 0)
        return Status::FromErrno(errno ? errno : EIO);
    return {};
}

Headings FormDataHeadings(const std::vector<std::string>& columns)
{
    Headings headings;
    for (std::size_t i = 0; i < columns.size() && i < headings.size(); ++i)
        headings[i] = columns[i];
    return headings;
}

Status WriteFormDataFile(FormData& data, const std::string& path, std::size_t& rows)
{
    rows = 0;
    std::string header;
    for (const std::string& column : data.columns)
        header.append(column).append("\r\n");
    if (Status s = WriteHeaderFile(path, header); !s.ok())
        return s;
    const auto failed = [&path](int error) { return Status::FromErrno(error, path + ": " + std::strerror(error)); };
    std::FILE* out = std::fopen(path.c_str(), "wbe");
    if (!out)
        return failed(errno);
    Status s = WriteFormDataRecords(*data.rows, out, rows);
    // A full disk may first show at the close.
    if (std::fclose(out) != 0 && s.ok())
        s = failed(errno ? errno : EIO);
    else if (s.kind() == StatusKind::System)
        s = failed(s.code());
    return s;
}

}  // namespace kestrune
