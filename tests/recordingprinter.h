// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A printer that records what is drawn, with simple metrics: every byte is 100 twips wide,
// every line 240 twips high, the page 12000 twips wide (unless told) with 15000 twips of
// printable height.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "print/printer.h"

namespace kestrune::test {

struct PrintedDocument {
    struct Run {
        int page, x, y;
        std::string text;
        bool underline;
        bool bold = false;
        std::string font;  // "NAME POINTS", points with two decimals
    };
    std::vector<Run> runs;
    int pages = 1;
    bool finished = false;
    bool aborted = false;

    // The lines as they would read on paper: runs on one line joined, a gap before a run shown as
    // "\t", empty lines where the position skipped lines, "--page--" between pages.
    // top is where the first line of a page stands (the top margin).
    std::vector<std::string> Lines(int top, int lineHeight = 240) const
    {
        std::vector<std::string> lines;
        int page = 1, y = top - lineHeight, expectedX = 0;
        int left = runs.empty() ? 0 : runs.front().x;
        for (const Run& run : runs)
            left = std::min(left, run.x);
        for (const Run& run : runs) {
            if (run.page != page) {
                lines.push_back("--page--");
                page = run.page;
                y = top - lineHeight;
            }
            if (run.y != y) {
                for (int skipped = (run.y - y) / lineHeight - 1; skipped > 0; --skipped)
                    lines.emplace_back();
                lines.emplace_back();
                y = run.y;
                expectedX = left;
            }
            if (run.x > expectedX)
                lines.back() += "\t";
            lines.back() += run.text;
            expectedX = run.x + 100 * static_cast<int>(run.text.size());
        }
        return lines;
    }
};

// The line where a page's footer stands: the last of the printable height.
inline constexpr int kFooterY = 15000 - 240;

// A document's lines without the page footer.
inline std::vector<std::string> BodyLines(const PrintedDocument& document, int top)
{
    PrintedDocument body = document;
    body.runs.erase(std::remove_if(body.runs.begin(), body.runs.end(),
                                   [](const PrintedDocument::Run& run) { return run.y == kFooterY; }),
                    body.runs.end());
    return body.Lines(top);
}

struct PrintLog {
    std::vector<PrintedDocument> documents;
};

class RecordingPrinter : public Printer {
public:
    explicit RecordingPrinter(std::shared_ptr<PrintLog> log, int pageWidth = 12000, int failAfterDraws = -1)
        : log_(std::move(log)), pageWidth_(pageWidth), failAfter_(failAfterDraws)
    {
    }

protected:
    int PageWidth() const override { return pageWidth_; }
    int PrintableHeight() const override { return 15000; }
    int LineHeight() const override { return 240; }
    int Measure(std::string_view text) const override { return 100 * static_cast<int>(text.size()); }
    bool Draw(int x, int y, std::string_view text) override
    {
        if (failAfter_ >= 0 && draws_++ >= failAfter_)
            return false;
        Current().runs.push_back({Current().pages, x, y, std::string(text), underline_, bold_, font_});
        return true;
    }
    bool NewPage() override
    {
        ++Current().pages;
        return true;
    }
    bool Finish() override
    {
        Current().finished = true;
        open_ = false;
        return true;
    }
    void Discard() override
    {
        Current().aborted = true;
        open_ = false;
    }
    void FontChanged(const std::string& name, double points, bool underline, bool bold) override
    {
        underline_ = underline;
        bold_ = bold;
        font_ = name + " " + std::to_string(points).substr(0, std::to_string(points).find('.') + 3);
    }

private:
    PrintedDocument& Current()
    {
        if (!open_) {
            log_->documents.emplace_back();
            open_ = true;
        }
        return log_->documents.back();
    }

    std::shared_ptr<PrintLog> log_;
    int pageWidth_;
    int failAfter_;
    int draws_ = 0;
    bool open_ = false;
    bool underline_ = false;
    bool bold_ = false;
    std::string font_;
};

}  // namespace kestrune::test
