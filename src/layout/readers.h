// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout readers behind ReadLayout, and what they share: what a label looks like, and the
// fields list that merges a label repeated at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"

namespace kestrune::layout {

// A response needs this many fields to be told from other mail when nothing pins its layout.
inline constexpr std::size_t kFewestFields = 2;

// Adds a field, joining its value to the field before when the label repeats it, as the parser
// joins a repeated label.
void AddField(std::vector<LayoutField>& fields, std::string label, std::string value);

// Whether text can be a form's label: a few words on one line, not a sentence, a link or a
// quoted address ("On Monday, John <j@x> wrote").
bool LooksLikeLabel(std::string_view text);

// Blanks (space, tab, CR, LF, a no-break space) trimmed from both ends.
std::string_view TrimBlanks(std::string_view text);

// Collects fields from lines as a layout reads them. A value is the lines after its label up to
// the next label. Text before the first label is an intro, and what follows the last field's
// first paragraph a footer: neither is a field. Without keepParagraphs, a paragraph of text that
// follows a field's value is no part of it: it ends a run of fields, and the run with the most
// fields is the response (a newsletter's "Shop now: URL" lines apart in its text are no form).
class FieldRuns {
public:
    explicit FieldRuns(bool keepParagraphs) : keepParagraphs_(keepParagraphs) { runs_.emplace_back(); }
    // A label; its value starts on this line (inlineValue) or on the lines that follow.
    void Label(std::string label, std::string_view inlineValue);
    void Line(std::string_view line);
    void Blank();
    bool Empty() const { return runs_.back().empty(); }
    // The fields of the run with the most, the first of those on a tie; inlineValues: whether
    // one of them had its value on its label's line.
    std::vector<LayoutField> Best(bool* inlineValues = nullptr);

private:
    struct Pending {
        std::string label;
        std::vector<std::string> paragraphs;
        bool open = true;  // the last paragraph takes the next line
        bool inlineValue = false;
    };
    const bool keepParagraphs_;
    std::vector<std::vector<Pending>> runs_;
};

// Each reader gives the layout it recognised and its fields, or nothing. pinned: Auto, or the
// one of the reader's layouts to read the text as (a lower bar: one field is enough).
std::optional<ReadResponse> ReadText(std::string_view text, Layout pinned);
// ReadHtml opens the HTML reader's module (libkestrune_html.so) on first use and reads with its
// ReadHtmlTree; without the module no HTML is read (nothing). A ReadResponse of layout Auto says
// the HTML is no form's (a table of items).
std::optional<ReadResponse> ReadHtml(std::string_view html, Layout pinned);
std::optional<ReadResponse> ReadHtmlTree(std::string_view html, Layout pinned);
std::optional<ReadResponse> ReadJson(std::string_view text);

}  // namespace kestrune::layout
