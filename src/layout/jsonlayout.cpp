// SPDX-License-Identifier: GPL-3.0-or-later
// A JSON body, as form back ends forward a submission: an object's members in their order, a
// list's items joined with " ; ", an object inside one named by its path ("address.city").

#include <nlohmann/json.hpp>

#include "layout/readers.h"

namespace kestrune::layout {
namespace {

using Json = nlohmann::ordered_json;

// Deeper than this, a member's value is kept as its JSON text.
constexpr int kDeepest = 8;
constexpr int kDeepestRead = 32;

std::string ValueText(const Json& value, int depth)
{
    switch (value.type()) {
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::null:
        return {};
    case Json::value_t::array: {
        std::string out;
        for (const Json& item : value)
            out.append(out.empty() ? "" : " ; ").append(ValueText(item, depth + 1));
        return out;
    }
    default:
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

void AddMembers(const Json& object, const std::string& path, int depth, std::vector<LayoutField>& fields)
{
    for (const auto& member : object.items()) {
        const std::string label = path.empty() ? member.key() : path + "." + member.key();
        if (member.value().is_object() && depth < kDeepest)
            AddMembers(member.value(), label, depth + 1, fields);
        else
            AddField(fields, label, ValueText(member.value(), depth + 1));
    }
}

}  // namespace

std::optional<ReadResponse> ReadJson(std::string_view text)
{
    text = TrimBlanks(text);
    if (text.empty() || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    // What nests deeper than anyone's form is left out as it is read: the tree stays shallow,
    // and so does every walk of it.
    const Json::parser_callback_t shallow = [](int depth, Json::parse_event_t, Json&) { return depth <= kDeepestRead; };
    Json parsed = Json::parse(text.begin(), text.end(), shallow, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty())
        return std::nullopt;
    ReadResponse read;
    read.layout = Layout::Json;
    AddMembers(parsed, {}, 0, read.fields);
    return read;
}

}  // namespace kestrune::layout
