// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A form's database table read back for showing: the same rows and headings an extract file
// gives, so that the table view and kestrune-cli table show it as they show an export file. The
// rows are read one at a time, so a table of millions costs no more memory than its extract file.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/forms.h"
#include "core/status.h"
#include "extract/extractreader.h"
#include "store/formtable.h"

namespace kestrune {

// A form's table open for reading: its columns and row count, and the rows to read one by one.
struct FormData {
    std::unique_ptr<FormTable> table;
    std::vector<std::string> columns;
    std::size_t count = 0;
    std::unique_ptr<TableRows> rows;  // declared after the table: destroyed before it

    // The rows first, then the table (an assignment would replace the table first).
    void Close()
    {
        rows.reset();
        table.reset();
    }
};

// Opens the table of the form's database (its Database= and Table=) for reading.
Status OpenFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, FormData& data);

// Reads the whole table of the form's database.
Status ReadFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, TableContents& contents);

// Appends a row as an export file holds a record: each value in double quotes (a double quote in
// it becomes "'", as records are written), CR LF after it.
void AppendFormDataRecord(std::string& out, const std::vector<std::string>& row);

// The rows still to read, as records written to out; rows says how many.
Status WriteFormDataRecords(TableRows& rows, std::FILE* out, std::size_t& written);

// The column names as a header file gives headings.
Headings FormDataHeadings(const std::vector<std::string>& columns);

// Writes the rows as an extract file at path, with its header file beside it: what the table
// view opens. rows says how many.
Status WriteFormDataFile(FormData& data, const std::string& path, std::size_t& rows);

}  // namespace kestrune
