// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printer as the printouts use it: a font, a scale whose origin gives the margins, a print
// position, and Print, which either keeps the line open or ends it. Lengths are in twips.
//
// The position logic lives here; a device only measures, draws and turns pages, so a recording
// device in the tests lays out exactly as the real one does.

#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

class Printer {
public:
    virtual ~Printer() = default;

    void SetFont(std::string_view name, double points);
    void SetUnderline(bool on);
    void SetBold(bool on);
    // The coordinates of the printable area's left and top edges: negative values put the origin
    // that far inside, which gives the margins.
    void SetScale(int left, int top);

    int CurrentX() const { return x_; }
    int CurrentY() const { return y_; }
    void SetPosition(int x, int y);

    int Width() const { return PageWidth(); }  // the width of the page
    int TextWidth(std::string_view text) const;

    // Prints text at the print position. A CR LF (or LF) inside it ends the line there; a tab
    // moves on to the next half-inch stop. With endLine the line is ended afterwards: x goes
    // back to 0 and y down one line, onto a new page when the line would run past the bottom.
    void Print(std::string_view text, bool endLine);

    // A line at the foot of every page, given the page's number (from 1); the text's lines stop
    // short of it. Empty: none.
    void SetPageFooter(std::function<std::string(int page)> footer);
    // Counting: what is printed from here on is laid out as on paper but not drawn, and EndCount
    // says how many pages it took and goes back to the start of a document.
    void BeginCount();
    int EndCount();
    // Lays out a block (a record) on the current page when it fits in what is left of it, else on
    // a new page; a block taller than a page starts where it is. The block is laid out once
    // unseen to learn its height. Returns what layOut returned.
    bool KeepTogether(const std::function<bool()>& layOut);

    // Ends the document and hands it on; false when the device failed at any point.
    bool EndDoc();
    // Drops a document that cannot be finished, so nothing half-made is sent.
    void Abort();
    bool Failed() const { return failed_; }

protected:
    // The device. Positions are twips from the printable area's top-left corner.
    virtual int PageWidth() const = 0;
    virtual int PrintableHeight() const = 0;
    virtual int LineHeight() const = 0;
    virtual int Measure(std::string_view text) const = 0;
    virtual bool Draw(int x, int y, std::string_view text) = 0;
    virtual bool NewPage() = 0;
    virtual bool Finish() = 0;
    virtual void Discard() = 0;
    virtual void FontChanged(const std::string& name, double points, bool underline, bool bold) = 0;

private:
    void EndLine();
    void Emit(std::string_view run);
    void DrawFooter();
    void ResetDocument();
    int Bottom() const;
    void TurnPage();

    std::string fontName_;
    double fontPoints_ = 10;
    bool underline_ = false;
    bool bold_ = false;
    std::function<std::string(int page)> footer_;
    bool counting_ = false;
    bool measuring_ = false;  // laid out on an endless page, nothing drawn: KeepTogether
    int page_ = 1;
    int scaleLeft_ = 0;
    int scaleTop_ = 0;
    int x_ = 0;
    int y_ = 0;
    bool failed_ = false;
};

inline constexpr int kTabStop = 720;

}  // namespace kestrune
