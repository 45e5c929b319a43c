#pragma once
// A form's database table read back for showing: the same rows and headings an extract file
// gives, so that the table view and kestrune-cli table show it as they show an export file.

#include <string>

#include "core/forms.h"
#include "core/status.h"
#include "extract/extractreader.h"
#include "store/formtable.h"

namespace kestrune {

// Reads the whole table of the form's database (its Database= and Table=).
Status ReadFormData(const Form& form, const std::string& appPath, const std::string& iniFile,
                    const PasswordSource& password, TableContents& contents);

// The rows as an export file holds records: each value in double quotes (a double quote in it
// becomes "'", as records are written), CR LF after each row.
std::string FormDataRecords(const TableContents& contents);

// The column names as a header file gives headings.
Headings FormDataHeadings(const TableContents& contents);

// Writes the rows as an extract file at path, with its header file beside it: what the table
// view opens.
Status WriteFormDataFile(const TableContents& contents, const std::string& path);

}  // namespace kestrune
