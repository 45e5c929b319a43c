// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrune-cli parse --json: one JSON object a line for each response, its fields by label in
// the e-mail's order, for a script to read any response by field name.

#include "cli/output.h"
#include "intake/intake.h"

namespace kestrune::cli {

// {"source": "path: message 3", "form": null, "layout": "html-table-two-cell",
//  "fields": [["Name", "Jane Doe"], ...]}
class JsonSink : public IntakeSink {
public:
    explicit JsonSink(Output& out) : out_(out) {}
    bool WantsFields() const override { return true; }
    SinkResult Take(const ParsedResponse& made) override;

private:
    Output& out_;
};

}  // namespace kestrune::cli
