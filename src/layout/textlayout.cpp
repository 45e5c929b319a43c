// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-text notifications: "Label: value" lines, a label line followed by its value lines, and
// "--- Label ---" blocks. What is not the response is told by the structure: text before the
// first field, a ruler, what follows the last field's first paragraph, a quoted reply, a
// signature after "-- ", and the header block of a forwarded message.

#include <algorithm>
#include <string>
#include <vector>

#include "layout/readers.h"

namespace kestrune::layout {

void AddField(std::vector<LayoutField>& fields, std::string label, std::string value)
{
    if (!fields.empty() && fields.back().label == label) {
        fields.back().value.append(" ; ").append(value);
        return;
    }
    fields.push_back({std::move(label), std::move(value)});
}

std::string_view TrimBlanks(std::string_view text)
{
    auto blankAt = [&text](std::size_t i, bool front) -> std::size_t {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
            return 1;
        // A no-break space, U+00A0, as two bytes of UTF-8.
        if (front && i + 1 < text.size() && c == '\xC2' && text[i + 1] == '\xA0')
            return 2;
        if (!front && i >= 1 && c == '\xA0' && text[i - 1] == '\xC2')
            return 2;
        return 0;
    };
    while (!text.empty())
        if (const std::size_t n = blankAt(0, true))
            text.remove_prefix(n);
        else
            break;
    while (!text.empty())
        if (const std::size_t n = blankAt(text.size() - 1, false))
            text.remove_suffix(n);
        else
            break;
    return text;
}

bool LooksLikeLabel(std::string_view text)
{
    constexpr std::size_t kLongestLabel = 60, kMostWords = 8;
    text = TrimBlanks(text);
    if (text.empty() || text.size() > kLongestLabel * 2)
        return false;
    std::size_t characters = 0, words = 1;
    bool alnum = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            ++characters;
        if (c == '\n' || c == '<' || c == '>' || c == '@' || c == '|')
            return false;
        if (c == ' ' && i > 0 && text[i - 1] != ' ')
            ++words;
        // A sentence ends inside it: intro text, not a label.
        if ((c == '.' || c == '!' || c == '?') && i + 1 < text.size() && text[i + 1] == ' ')
            return false;
        alnum = alnum || c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    }
    if (text.compare(0, 4, "http") == 0)
        return false;
    return alnum && characters <= kLongestLabel && words <= kMostWords;
}

void FieldRuns::Label(std::string label, std::string_view inlineValue)
{
    Pending field;
    field.label = std::move(label);
    field.inlineValue = !inlineValue.empty();
    if (field.inlineValue)
        field.paragraphs.emplace_back(inlineValue);
    runs_.back().push_back(std::move(field));
}

void FieldRuns::Line(std::string_view line)
{
    std::vector<Pending>& run = runs_.back();
    if (run.empty())
        return;  // an intro
    Pending& field = run.back();
    if (field.paragraphs.empty() || field.open) {
        if (field.paragraphs.empty())
            field.paragraphs.emplace_back(line);
        else
            field.paragraphs.back().append("\n").append(line);
        field.open = true;
        return;
    }
    if (keepParagraphs_) {
        field.paragraphs.emplace_back(line);
        field.open = true;
        return;
    }
    runs_.emplace_back();  // text between fields: the run of fields has ended
}

void FieldRuns::Blank()
{
    if (!runs_.back().empty() && !runs_.back().back().paragraphs.empty())
        runs_.back().back().open = false;
}

std::vector<LayoutField> FieldRuns::Best(bool* inlineValues)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < runs_.size(); ++i)
        if (runs_[i].size() > runs_[best].size())
            best = i;
    std::vector<LayoutField> fields;
    std::vector<Pending>& run = runs_[best];
    if (inlineValues)
        *inlineValues = std::any_of(run.begin(), run.end(), [](const Pending& p) { return p.inlineValue; });
    for (std::size_t i = 0; i < run.size(); ++i) {
        std::string value;
        // The last field's value is its first paragraph: what follows is a footer.
        const std::size_t count = i + 1 == run.size() ? std::min<std::size_t>(1, run[i].paragraphs.size())
                                                      : run[i].paragraphs.size();
        for (std::size_t p = 0; p < count; ++p)
            value.append(p ? "\n\n" : "").append(run[i].paragraphs[p]);
        AddField(fields, std::move(run[i].label), std::move(value));
    }
    return fields;
}

namespace {

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        pos = eol + 1;
    }
    return lines;
}

bool IsBlank(std::string_view line)
{
    return TrimBlanks(line).empty();
}

// A line of three or more of one mark (----, ====, ____, ****): a ruler between parts.
bool IsRuler(std::string_view line)
{
    line = TrimBlanks(line);
    if (line.size() < 3)
        return false;
    const char mark = line[0];
    if (mark != '-' && mark != '=' && mark != '_' && mark != '*' && mark != '~')
        return false;
    return line.find_first_not_of(mark) == std::string_view::npos;
}

// "--- Label ---": the label, else nothing. Also a marker such as "---- Forwarded message ----".
std::optional<std::string_view> DashedLabel(std::string_view line)
{
    line = TrimBlanks(line);
    if (line.size() < 5 || line.compare(0, 2, "--") != 0 || line.compare(line.size() - 2, 2, "--") != 0)
        return std::nullopt;
    const std::string_view inner = TrimBlanks(line.substr(line.find_first_not_of('-')));
    const std::size_t end = inner.find_last_not_of('-');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view label = TrimBlanks(inner.substr(0, end + 1));
    return LooksLikeLabel(label) ? std::optional<std::string_view>(label) : std::nullopt;
}

struct FieldLine {
    std::string_view label;
    std::string_view value;  // empty: the value is on the lines that follow
};

// "Label: value" or "Label:": the colon that ends a label is followed by a blank or the line's
// end, so "19:30" and "https://..." stay whole.
std::optional<FieldLine> AsFieldLine(std::string_view line)
{
    if (line.empty() || line[0] == ' ' || line[0] == '\t')
        return std::nullopt;
    for (std::size_t k = line.find(':'); k != std::string_view::npos; k = line.find(':', k + 1)) {
        const bool ends = k + 1 == line.size() || line[k + 1] == ' ' || line[k + 1] == '\t';
        if (!ends)
            continue;
        const std::string_view label = TrimBlanks(line.substr(0, k));
        if (!LooksLikeLabel(label))
            return std::nullopt;
        return FieldLine{label, TrimBlanks(line.substr(k + 1))};
    }
    return std::nullopt;
}

bool IsMailHeaderName(std::string_view name)
{
    static const char* const names[] = {"From", "Sent", "Date", "To", "Cc", "Subject", "Reply-To"};
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Where the text of a forwarded message begins: after the last header block of three or more
// mail header lines that starts with "From:" and names the subject. 0 when there is none.
std::size_t AfterForwardedHeaders(const std::vector<std::string_view>& lines)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto first = AsFieldLine(lines[i]);
        if (!first || first->label != "From")
            continue;
        std::size_t j = i;
        const auto skip = [&i, &j] { i = j > i ? j - 1 : i; };  // a block is read once
        bool subject = false, dated = false;
        while (j < lines.size()) {
            const auto header = AsFieldLine(lines[j]);
            if (!header || !IsMailHeaderName(header->label))
                break;
            subject = subject || header->label == "Subject";
            dated = dated || header->label == "Date" || header->label == "Sent";
            ++j;
        }
        if (j - i >= 3 && subject && dated)
            start = j;
        skip();
    }
    return start;
}

// The lines of the response: a reply's quoted lines, a forwarded message's header block and
// what is before it, and a signature left out.
std::vector<std::string_view> ResponseLines(std::string_view text)
{
    std::vector<std::string_view> all = SplitLines(text);
    std::vector<std::string_view> lines;
    for (std::string_view line : all) {
        if (line == "-- ")
            break;  // a signature follows
        if (!line.empty() && line[0] == '>')
            continue;
        lines.push_back(line);
    }
    const std::size_t start = AfterForwardedHeaders(lines);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(start));
    return lines;
}

// The fields of one part of the text between rulers, as label lines or dashed blocks.
ReadResponse ReadSection(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to)
{
    bool dashed = false;
    for (std::size_t i = from; i < to && !dashed; ++i)
        dashed = DashedLabel(lines[i]).has_value();
    ReadResponse read;
    read.layout = dashed ? Layout::DashedBlocks : Layout::LabelLineValue;
    FieldRuns runs(dashed);
    bool textAbove = false;  // the line above is text of no field (an intro's paragraph)
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view line = lines[i];
        if (IsBlank(line)) {
            runs.Blank();
            textAbove = false;
            continue;
        }
        std::optional<FieldLine> field;
        if (dashed) {
            if (auto label = DashedLabel(line))
                field = FieldLine{*label, {}};
        } else if (!textAbove) {
            field = AsFieldLine(line);
        }
        if (field) {
            runs.Label(std::string(field->label), field->value);
            continue;
        }
        textAbove = runs.Empty();
        runs.Line(TrimBlanks(line));
    }
    bool inlineValues = false;
    read.fields = runs.Best(&inlineValues);
    if (!dashed && inlineValues)
        read.layout = Layout::LabelColon;
    return read;
}

}  // namespace

std::optional<ReadResponse> ReadText(std::string_view text, Layout pinned)
{
    const std::vector<std::string_view> lines = ResponseLines(text);
    const std::size_t fewest = pinned == Layout::Auto ? kFewestFields : 1;
    // The parts between rulers: the first that holds a response is it (an intro may come
    // before, a server's report of its environment after).
    std::optional<ReadResponse> best;
    for (std::size_t from = 0; from < lines.size();) {
        std::size_t to = from;
        while (to < lines.size() && !IsRuler(lines[to]))
            ++to;
        ReadResponse read = ReadSection(lines, from, to);
        const bool wanted = pinned == Layout::Auto || read.layout == pinned ||
                            (pinned == Layout::LabelLineValue && read.layout == Layout::LabelColon) ||
                            (pinned == Layout::LabelColon && read.layout == Layout::LabelLineValue);
        if (wanted && read.fields.size() >= fewest) {
            if (pinned != Layout::Auto)
                read.layout = pinned;
            return read;
        }
        from = to + 1;
    }
    return best;
}

}  // namespace kestrune::layout
