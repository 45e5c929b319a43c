// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_sink.h"

#include <nlohmann/json.hpp>

namespace kestrune::cli {

SinkResult JsonSink::Take(const ParsedResponse& made)
{
    nlohmann::ordered_json object;
    object["source"] = made.source;
    object["form"] = nullptr;
    object["layout"] = std::string(LayoutName(made.layout));
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const ParsedField& field : made.fields.fields) {
        // A text area's line breaks as a script expects them: "\n".
        std::string value = field.value;
        std::size_t w = 0;
        for (std::size_t r = 0; r < value.size(); ++r)
            if (!(value[r] == '\r' && r + 1 < value.size() && value[r + 1] == '\n'))
                value[w++] = value[r];
        value.resize(w);
        fields.push_back({field.label, std::move(value)});
    }
    object["fields"] = std::move(fields);
    // Text that is not UTF-8 cannot reach here (it is read as windows-1252); replace keeps a
    // stray byte from failing the whole line all the same.
    out_.write(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    out_.write("\n");
    return {};
}

}  // namespace kestrune::cli
