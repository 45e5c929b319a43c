// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A response's record by its form: one value per form field, in the form's order, whatever
// fields the response left out or added.

#include <string>
#include <vector>

#include "core/forms.h"
#include "parse/parser.h"

namespace kestrune {

struct FormRecord {
    std::string record;                // the export line: "Date", the fields, the extras, each quoted
    std::vector<std::string> values;   // "Date" and the fields' values as the record holds them, unquoted
    std::vector<std::string> added;    // labels the form did not know, now its last fields
    std::vector<std::string> ignored;  // labels the form did not know, left out (NewFields=ignore)
    std::size_t refused = 0;           // new labels that cannot be fields (NewLabelProblem), left out
    std::string refusedLabel, refusedWhy;  // the first of them, and why
    bool anyField = false;             // some label of the response is a field of the form
};

// Places the parsed fields by the form: a field the response lacks is "", a label given more than
// once has its values joined with " ; ", a label the form does not know is added to form or left
// out as its NewFields says (a label that cannot be a field, by NewLabelProblem, is left out and
// counted in refused). extras holds the values of form.extras, in order.
// reservedColumns: the columns the form's database table has of its own (see NewLabelProblem).
FormRecord PlaceFields(Form& form, const FieldsOutcome& parsed, const std::vector<std::string>& extras,
                       const std::vector<std::string>& reservedColumns = {});

// What the user is told of placed.refused: how many, the first and why; empty when none was.
std::string RefusedLabelsText(const Form& form, const FormRecord& placed);

}  // namespace kestrune
