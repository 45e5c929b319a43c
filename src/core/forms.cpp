// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/forms.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/databaseuri.h"
#include "core/profile.h"
#include "core/text.h"

namespace kestrune {
namespace {


bool HasControl(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// PostgreSQL cuts longer names short without a word.
constexpr std::size_t kPostgresNameBytes = 63;

constexpr std::string_view kFormPrefix = "form ";

// "FieldN" / "HeadingN" with N from 1: N, else 0.
std::size_t NumberedKey(std::string_view key, std::string_view stem)
{
    if (key.size() <= stem.size() || !EqualNoCase(key.substr(0, stem.size()), stem))
        return 0;
    std::size_t n = 0;
    for (const char c : key.substr(stem.size())) {
        if (c < '0' || c > '9' || n > 100000)
            return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// A setting as [SingleParse]'s are read: leading spaces gone, cut to its room.
std::string SettingValue(std::string_view value, std::size_t room)
{
    return std::string(TrimLeadingSpaces(value.substr(0, room)));
}

std::optional<FormExtra> ExtraFromName(std::string_view name)
{
    for (const FormExtra e : {FormExtra::Received, FormExtra::From, FormExtra::Subject, FormExtra::MessageId})
        if (EqualNoCase(name, ExtraName(e)))
            return e;
    return std::nullopt;
}

// Reads one section into a form; false with the problem said when the form cannot work.
bool ReadForm(const ProfileSection& section, std::string name, const ParseSettings& defaults, Form& form,
              std::string& problem)
{
    form.name = std::move(name);
    form.settings = defaults;
    const auto refuse = [&](std::string_view key, const std::string& why) {
        problem = "form \"" + form.name + "\": " + std::string(key) + ": " + why + "; the form is not used";
        return false;
    };
    std::map<std::string, std::string> keys;  // the first of a key wins, as everywhere in the file
    for (const auto& [key, value] : section.keys)
        keys.emplace(AsciiLowerCase(key), value);
    const auto get = [&](std::string_view key) -> const std::string* {
        const auto it = keys.find(AsciiLowerCase(key));
        return it == keys.end() ? nullptr : &it->second;
    };
    if (const std::string* v = get("EndTag"))
        form.settings.EndTag = SettingValue(*v, 4);
    if (const std::string* v = get("LabelEnd"))
        form.settings.LabelEnd = SettingValue(*v, 4);
    if (const std::string* v = get("Filler"))
        form.settings.Filler = SettingValue(*v, 4);
    if (const std::string* v = get("StartField"))
        form.settings.StartField = SettingValue(*v, 99);
    if (const std::string* v = get("DateOption"))
        form.settings.DateOption = LeadingNumber(SettingValue(*v, 4));
    SettingsAsUtf8(form.settings);
    // Text compared with a message's (UTF-8) is read as the settings are; names of files and
    // tables stay the bytes they are.
    for (const auto& [field, key] : {std::pair{&form.endMarker, "EndMarker"}, {&form.from, "From"}, {&form.to, "To"},
                                     {&form.subject, "Subject"}})
        if (const std::string* v = get(key))
            *field = SettingAsUtf8(TrimSpaces(*v));
    for (const auto& [field, key] : {std::pair{&form.exportName, "Export"}, {&form.database, "Database"}, {&form.table, "Table"},
                                     {&form.layout, "Layout"}})
        if (const std::string* v = get(key))
            *field = std::string(TrimSpaces(*v));

    // A notification layout finds the labels itself (": ", "--- Label ---"): its LabelEnd, of
    // any length, is not used.
    if (!form.NotificationLayout()) {
        if (form.settings.LabelEnd.empty() || !IsOneCharacter(form.settings.LabelEnd))
            return refuse("LabelEnd", "must be one single character");
        if (const std::string_view never = SettingsNeverFindAField(form.settings); !never.empty())
            return refuse("LabelEnd", std::string(never));
    }

    if (const std::string* v = get("NewFields")) {
        const std::string_view rule = TrimSpaces(*v);
        if (EqualNoCase(rule, "ignore"))
            form.newFields = NewFieldRule::Ignore;
        else if (!rule.empty() && !EqualNoCase(rule, "add"))
            return refuse("NewFields", "\"" + std::string(rule) + "\" is neither add nor ignore");
    }
    if (const std::string* v = get("Extras")) {
        std::string_view rest = *v;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = TrimSpaces(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (item.empty())
                continue;
            const auto extra = ExtraFromName(item);
            if (!extra)
                return refuse("Extras", "\"" + std::string(item) + "\" is none of Received, From, Subject, Message-ID");
            if (std::find(form.extras.begin(), form.extras.end(), *extra) == form.extras.end())
                form.extras.push_back(*extra);
        }
    }

    std::map<std::size_t, std::string> labels, headings;
    for (const auto& [key, value] : section.keys) {
        if (const std::size_t n = NumberedKey(key, "Field"))
            labels.emplace(n, SettingAsUtf8(TrimSpaces(value)));
        else if (const std::size_t h = NumberedKey(key, "Heading"))
            headings.emplace(h, SettingAsUtf8(TrimSpaces(value)));
    }
    std::set<std::string> seen;
    std::size_t expected = 1;
    for (const auto& [n, label] : labels) {
        if (n != expected || label.empty())
            return refuse("Field" + std::to_string(expected), "missing: the fields must be numbered from 1 without a gap");
        if (!seen.insert(AsciiLowerCase(label)).second)
            return refuse("Field" + std::to_string(n), "\"" + label + "\" is already an earlier field");
        const auto heading = headings.find(n);
        form.fields.push_back({label, heading == headings.end() ? std::string() : heading->second});
        ++expected;
    }
    if (get("Database")) {
        if (const Status why = CheckDatabaseValue(form.database); !why.ok())
            return refuse("Database", "\"" + MaskedUri(form.database) + "\" " + why.Text());
    }
    if (get("Table")) {
        if (form.database.empty())
            return refuse("Table", "names a table but the form has no Database");
        if (const Status why = CheckTableName(form.table); !why.ok())
            return refuse("Table", "\"" + form.table + "\" " + why.Text());
    }
    // A form with a database writes an export file too only when it names one.
    if (form.exportName.empty() && form.database.empty())
        form.exportName = form.name + ".txt";
    return true;
}

}  // namespace

std::string_view ExtraName(FormExtra extra)
{
    switch (extra) {
    case FormExtra::Received: return "Received";
    case FormExtra::From: return "From";
    case FormExtra::Subject: return "Subject";
    case FormExtra::MessageId: return "Message-ID";
    }
    return {};
}

bool IsPostgresUri(std::string_view value)
{
    return StartsWithNoCase(value, "postgresql://") || StartsWithNoCase(value, "postgres://");
}

Status CheckDatabaseValue(std::string_view value)
{
    const auto refuse = [](std::string why) { return Status::Failure(StatusKind::Invalid, std::move(why)); };
    if (value.empty())
        return refuse("names no database");
    if (HasControl(value))
        return refuse("holds a control character");
    if (!HasUriScheme(value))
        return {};
    // The password belongs in ~/.pgpass (PGPASSFILE) or the desktop's keyring, never in the
    // configuration file, which is plain text anyone with the folder can read.
    if (UriHoldsPassword(value))
        return refuse("holds a password: keep it in ~/.pgpass (or PGPASSFILE) or the desktop's keyring");
    return {};
}

Status CheckTableName(std::string_view value)
{
    const auto refuse = [](std::string why) { return Status::Failure(StatusKind::Invalid, std::move(why)); };
    if (value.empty())
        return refuse("names no table");
    if (HasControl(value))
        return refuse("holds a control character");
    if (value.size() > kPostgresNameBytes)
        return refuse("is longer than 63 bytes");
    return {};
}

std::string SafeTableName(std::string_view formName)
{
    std::string out;
    for (const char c : formName) {
        const char l = AsciiLower(c);
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9'))
            out += l;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
        out.insert(0, "form_");
    if (out.size() > kPostgresNameBytes)
        out.resize(kPostgresNameBytes);
    return out;
}

std::string Form::TableName() const
{
    return table.empty() ? SafeTableName(name) : table;
}

std::string DefaultHeading(std::string_view label)
{
    std::string heading(TrimSpaces(label));
    if (!heading.empty() && heading[0] >= 'a' && heading[0] <= 'z')
        heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
    return heading;
}

std::string NewLabelProblem(const Form& form, std::string_view label, const std::vector<std::string>& reservedColumns)
{
    label = TrimSpaces(label);
    if (label.empty())
        return "it is empty";
    if (HasControl(label))
        return "it holds a control character (a tab or a line break)";
    if (label.size() > kLongestNewLabel)
        return "it is longer than " + std::to_string(kLongestNewLabel) + " bytes";
    if (form.fields.size() >= kMostFormFields)
        return "the form has " + std::to_string(kMostFormFields) + " fields, the most it takes";
    const std::string heading = DefaultHeading(label);
    if (IsPostgresUri(form.database) && heading.size() > kPostgresNameBytes)
        return "it is longer than 63 bytes, the most a PostgreSQL column's name holds";
    for (const std::string& taken : form.Headings())
        if (EqualNoCase(taken, heading))
            return "its heading \"" + heading + "\" is the record's already";
    if (!form.database.empty())
        for (const std::string& column : reservedColumns)
            if (EqualNoCase(column, heading))
                return "its heading \"" + heading + "\" is a column the database table has of its own";
    return {};
}

bool Form::NotificationLayout() const
{
    const std::string_view name = TrimSpaces(layout);
    return !name.empty() && !EqualNoCase(name, "auto") && !EqualNoCase(name.substr(0, 7), "mailto-");
}

std::optional<std::size_t> Form::FieldOf(std::string_view label) const
{
    label = TrimSpaces(label);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (EqualNoCase(fields[i].label, label))
            return i;
    return std::nullopt;
}

std::vector<std::string> Form::Headings() const
{
    std::vector<std::string> out;
    if (settings.dateField())
        out.emplace_back("Date");
    for (const FormField& f : fields)
        out.push_back(f.heading.empty() ? DefaultHeading(f.label) : f.heading);
    for (const FormExtra e : extras)
        out.emplace_back(ExtraName(e));
    return out;
}

std::vector<std::string> Form::ColumnHeadings() const
{
    std::vector<std::string> out = Headings();
    out.resize(out.size() - extras.size());
    return out;
}

std::string FormSection(std::string_view name)
{
    return "Form " + std::string(name);
}

const Form* FormSet::Find(std::string_view name) const
{
    for (const Form& f : forms)
        if (EqualNoCase(f.name, name))
            return &f;
    return nullptr;
}

Form* FormSet::Find(std::string_view name)
{
    return const_cast<Form*>(static_cast<const FormSet*>(this)->Find(name));
}

FormSet LoadForms(const std::string& iniFile)
{
    return FormsFrom(ReadWholeProfile(iniFile));
}

FormSet FormsFrom(const std::optional<std::string>& text)
{
    FormSet set;
    if (!text)
        return set;
    const ParseSettings defaults = ParseSettingsFrom(text);
    const std::vector<ProfileSection> sections = ProfileSections(*text);
    std::map<std::string, int> named;
    for (const ProfileSection& s : sections)
        if (s.name.size() > kFormPrefix.size() && EqualNoCase(s.name.substr(0, kFormPrefix.size()), kFormPrefix))
            ++named[AsciiLowerCase(TrimSpaces(std::string_view(s.name).substr(kFormPrefix.size())))];
    std::set<std::string> saidTwice;
    for (const ProfileSection& s : sections) {
        if (s.name.size() <= kFormPrefix.size() || !EqualNoCase(s.name.substr(0, kFormPrefix.size()), kFormPrefix))
            continue;
        std::string name(TrimSpaces(std::string_view(s.name).substr(kFormPrefix.size())));
        if (named[AsciiLowerCase(name)] > 1) {
            if (saidTwice.insert(AsciiLowerCase(name)).second)
                set.problems.push_back("form \"" + name + "\": [Form " + name +
                                       "] stands more than once; the form is not used until one is renamed");
            continue;
        }
        Form form;
        std::string problem;
        if (ReadForm(s, std::move(name), defaults, form, problem))
            set.forms.push_back(std::move(form));
        else
            set.problems.push_back(std::move(problem));
    }
    return set;
}

bool HasFormSection(const std::string& iniFile, std::string_view name)
{
    const auto text = ReadWholeProfile(iniFile);
    if (!text)
        return false;
    for (const ProfileSection& s : ProfileSections(*text))
        if (s.name.size() > kFormPrefix.size() && EqualNoCase(s.name.substr(0, kFormPrefix.size()), kFormPrefix) &&
            (name.empty() || EqualNoCase(TrimSpaces(std::string_view(s.name).substr(kFormPrefix.size())), name)))
            return true;
    return false;
}

Status SaveForm(const std::string& iniFile, const Form& form)
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {"EndTag", form.settings.EndTag},       {"LabelEnd", form.settings.LabelEnd},
        {"Filler", form.settings.Filler},       {"StartField", form.settings.StartField},
        {"DateOption", form.settings.dateField() ? "1" : "0"},
    };
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"EndMarker", &form.endMarker},
                                     {"From", &form.from}, {"To", &form.to}, {"Subject", &form.subject}})
        if (!value->empty())
            keys.emplace_back(key, *value);
    if (!form.exportName.empty() || form.database.empty())
        keys.emplace_back("Export", form.exportName);
    if (!form.database.empty())
        keys.emplace_back("Database", form.database);
    if (!form.database.empty() && !form.table.empty())
        keys.emplace_back("Table", form.table);
    if (!form.extras.empty()) {
        std::string extras;
        for (const FormExtra e : form.extras)
            (extras += extras.empty() ? "" : ",") += ExtraName(e);
        keys.emplace_back("Extras", extras);
    }
    keys.emplace_back("NewFields", form.newFields == NewFieldRule::Add ? "add" : "ignore");
    if (!form.layout.empty() && !EqualNoCase(form.layout, "auto"))
        keys.emplace_back("Layout", form.layout);
    for (std::size_t i = 0; i < form.fields.size(); ++i)
        keys.emplace_back("Field" + std::to_string(i + 1), form.fields[i].label);
    for (std::size_t i = 0; i < form.fields.size(); ++i)
        if (!form.fields[i].heading.empty())
            keys.emplace_back("Heading" + std::to_string(i + 1), form.fields[i].heading);
    std::string text;
    if (Status read = ReadProfileForUpdate(iniFile, text); !read.ok())
        return read;
    return WriteWholeProfile(iniFile, ProfileReplaceSection(text, FormSection(form.name), keys));
}

Status DeleteForm(const std::string& iniFile, std::string_view name)
{
    std::string text;
    if (Status read = ReadProfileForUpdate(iniFile, text); !read.ok())
        return read;
    if (text.empty())
        return {};
    return WriteWholeProfile(iniFile, ProfileReplaceSection(text, FormSection(name), {}));
}

}  // namespace kestrune
