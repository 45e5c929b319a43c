#include "intake/formdata.h"

#include "core/profile.h"
#include "intake/intake.h"

namespace kestrune {

Status ReadFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, TableContents& contents)
{
    contents = {};
    if (form.database.empty())
        return Status::Failure(StatusKind::Invalid, "form \"" + form.name + "\" has no Database");
    Status status;
    const auto target = FormDatabase(form, appPath, iniFile, status);
    if (!target)
        return status;
    const std::unique_ptr<FormTable> table = FormTable::Open(*target, password, status);
    if (!table)
        return status;
    return table->Read(contents);
}

std::string FormDataRecords(const TableContents& contents)
{
    std::string out;
    for (const std::vector<std::string>& row : contents.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += i ? ",\"" : "\"";
            for (const char c : row[i])
                out += c == '"' ? '\'' : c;
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

Headings FormDataHeadings(const TableContents& contents)
{
    Headings headings;
    for (std::size_t i = 0; i < contents.columns.size() && i < headings.size(); ++i)
        headings[i] = contents.columns[i];
    return headings;
}

Status WriteFormDataFile(const TableContents& contents, const std::string& path)
{
    std::string header;
    for (const std::string& column : contents.columns)
        header.append(column).append("\r\n");
    if (Status s = WriteWholeProfile(HeaderFilePath(path), header); !s.ok())
        return s;
    return WriteWholeProfile(path, FormDataRecords(contents));
}

}  // namespace kestrune
