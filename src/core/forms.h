// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Forms: a named kind of response, kept in the configuration file as a section "[Form NAME]".
// A form has its own parse settings, says which messages it takes (by sender, recipient,
// subject, or its StartField in the body), and gives each of its fields a fixed column, so that a
// record is the same columns whatever fields a browser left out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/status.h"

namespace kestrune {

enum class NewFieldRule {
    Add,     // a label the form does not know becomes its next field
    Ignore,  // such a label is left out of the record
};

// Message fields a form can put after its own fields.
enum class FormExtra { Received, From, Subject, MessageId };

std::string_view ExtraName(FormExtra extra);  // "Received", "From", "Subject", "Message-ID"

struct FormField {
    std::string label;    // as the form sends it
    std::string heading;  // empty: DefaultHeading(label)
};

// How far a response may add fields to a form (NewFields=add), so that no response can grow the
// configuration file past the 1 MB it reads: a form of kMostFormFields fields takes no more, and
// a label longer than kLongestNewLabel bytes is not made a field. Labels past them are left out
// of the record and said.
inline constexpr std::size_t kMostFormFields = 1000;
inline constexpr std::size_t kLongestNewLabel = 200;

struct Form {
    std::string name;
    ParseSettings settings;
    std::string endMarker;                  // a line starting with this ends the response
    std::string from, to, subject;          // "contains", without regard to case; all given must fit
    std::vector<FormField> fields;          // in column order
    std::string exportName;                 // Export=, a file in the program folder; empty: none
    // Database=: a file in the program folder (SQLite) or a PostgreSQL connection URI; empty:
    // none. Table=: the table there; empty: one named after the form.
    std::string database, table;
    std::vector<FormExtra> extras;          // columns after the fields
    NewFieldRule newFields = NewFieldRule::Add;
    // Layout=: the layout its e-mails are read as, by name ("html-table-two-cell"); empty or
    // "auto": the program recognises it in each message. (The names are checked where the forms
    // are used: LoadUsableForms.)
    std::string layout;

    // Whether Layout= pins a form tool's notification layout, whose labels the layout finds:
    // the LabelEnd is then not used.
    bool NotificationLayout() const;
    // Whether the form chooses messages by their header block; else by its StartField in the body.
    bool ByHeaders() const { return !from.empty() || !to.empty() || !subject.empty(); }
    // The field whose label this is, compared without regard to case and surrounding spaces.
    std::optional<std::size_t> FieldOf(std::string_view label) const;
    // Whether the form's records go to an export file (Export=, or no Database=).
    bool ToExportFile() const { return !exportName.empty(); }
    // The database table: Table=, else SafeTableName(name).
    std::string TableName() const;
    // The record's headings: "Date" when the settings put a date first, the fields', the extras'.
    std::vector<std::string> Headings() const;
    // The headings that are columns of its database table: Headings() without the extras, whose
    // values every table holds in columns of its own (received, sender, subject, message_id).
    std::vector<std::string> ColumnHeadings() const;
};

// The heading a field gets unless the form names one: its label as the listing shows it (spaces
// around it trimmed, the first letter in upper case).
std::string DefaultHeading(std::string_view label);

// Why a label a response brings cannot become the form's next field, or empty when it can: it is
// empty, holds a control character (a tab, a line break), is longer than kLongestNewLabel bytes,
// the form has kMostFormFields already, its heading is one the record has (Date, a field's, an
// extra's) or one of reservedColumns (a database table's own columns, compared without regard to
// case, as SQLite compares them), or, with a PostgreSQL database, it is longer than the 63 bytes
// of a column name there. The label is taken as a response gives it (spaces around it trimmed).
std::string NewLabelProblem(const Form& form, std::string_view label,
                            const std::vector<std::string>& reservedColumns = {});

// Whether a Database= value is a PostgreSQL connection URI rather than a file name.
bool IsPostgresUri(std::string_view value);

// Whether a Database= value can be used: Invalid, and why ("holds a password: ...", "holds a
// control character"), when it cannot.
Status CheckDatabaseValue(std::string_view value);
// Whether a Table= value can be used: Invalid, and why (empty, control characters, too long).
Status CheckTableName(std::string_view value);

// The table a form's name gives when Table= names none: lower-case letters, digits and "_", not
// starting with a digit, at most 63 bytes.
std::string SafeTableName(std::string_view formName);

// The configuration file's section of a form.
std::string FormSection(std::string_view name);

// The forms of the configuration file, in its order, each missing parse setting taken from
// [SingleParse]. A form that cannot work is left out and said in problems, naming the form and
// the key; the others stay.
struct FormSet {
    std::vector<Form> forms;
    std::vector<std::string> problems;

    const Form* Find(std::string_view name) const;
    Form* Find(std::string_view name);
};
FormSet LoadForms(const std::string& iniFile);
// The same from the file's text as read, so that a run's settings and forms come from one reading.
FormSet FormsFrom(const std::optional<std::string>& fileText);

// Whether the configuration file has a section of the form of that name (any form when the name is
// empty), whether the form can be used or not.
bool HasFormSection(const std::string& iniFile, std::string_view name = {});

// Writes the form's section whole, replacing any section of its name; nothing else changes.
Status SaveForm(const std::string& iniFile, const Form& form);
// Removes the form's section.
Status DeleteForm(const std::string& iniFile, std::string_view name);

}  // namespace kestrune
