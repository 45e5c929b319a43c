// SPDX-License-Identifier: GPL-3.0-or-later
#include "parse/formrecord.h"

#include <algorithm>

#include "core/text.h"

namespace kestrune {
namespace {

// A value as a record holds it: values from outside the parse (a header's text) lose their quotes
// and NUL bytes as a response's do.
std::string Cleaned(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '"')
            out += '\'';
        else if (c != '\0')
            out += c;
    }
    return out;
}

void AppendQuoted(std::string& record, std::string_view value)
{
    record += record.empty() ? "\"" : ",\"";
    record += value;
    record += '"';
}

}  // namespace

FormRecord PlaceFields(Form& form, const FieldsOutcome& parsed, const std::vector<std::string>& extras,
                       const std::vector<std::string>& reservedColumns)
{
    FormRecord out;
    std::vector<std::string> values(form.fields.size());
    std::vector<bool> filled(form.fields.size(), false);
    for (const ParsedField& field : parsed.fields) {
        std::optional<std::size_t> at = form.FieldOf(field.label);
        if (at) {
            out.anyField = true;
        } else if (form.newFields == NewFieldRule::Add) {
            if (std::string why = NewLabelProblem(form, field.label, reservedColumns); !why.empty()) {
                if (out.refused++ == 0) {
                    out.refusedLabel = field.label;
                    out.refusedWhy = std::move(why);
                }
                continue;
            }
            form.fields.push_back({std::string(TrimSpaces(field.label)), {}});
            values.emplace_back();
            filled.push_back(false);
            out.added.push_back(form.fields.back().label);
            at = form.fields.size() - 1;
            out.anyField = true;
        } else {
            if (std::find(out.ignored.begin(), out.ignored.end(), field.label) == out.ignored.end())
                out.ignored.push_back(field.label);
            continue;
        }
        std::string& value = values[*at];
        if (filled[*at])
            value += " ; ";
        value += field.value;
        filled[*at] = true;
    }
    if (form.settings.dateField())
        out.values.push_back(Cleaned(parsed.date));
    for (const std::string& value : values)
        out.values.push_back(Cleaned(value));
    for (const std::string& value : out.values)
        AppendQuoted(out.record, value);
    for (std::size_t i = 0; i < form.extras.size(); ++i)
        AppendQuoted(out.record, Cleaned(i < extras.size() ? extras[i] : std::string()));
    return out;
}

std::string RefusedLabelsText(const Form& form, const FormRecord& placed)
{
    if (placed.refused == 0)
        return {};
    // The label as one short line: a line break or tab in it is what may have refused it.
    std::string shown;
    for (const char c : placed.refusedLabel.substr(0, 40))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (placed.refusedLabel.size() > 40)
        shown += "...";
    std::string text = "form \"" + form.name + "\": ";
    text += placed.refused == 1 ? "a new label is left out, not made a field"
                                : std::to_string(placed.refused) + " new labels are left out, not made fields";
    text += ": \"" + shown + "\"" + (placed.refused > 1 ? " (the first)" : "") + ": " +
            placed.refusedWhy;
    return text;
}

}  // namespace kestrune
