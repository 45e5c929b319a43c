// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/settingform.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QFontDatabase>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/settings.h"
#include "core/text.h"
#include "app/converters.h"
#include "app/commands/statustext.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/twips.h"
#include "extract/extractreader.h"
#include "input/section.h"
#include "intake/response.h"
#include "parse/parser.h"

namespace kestrune {
namespace {

struct Place {
    int left, top, width, height;
};

// The dialog as designed, in twips, and as it stands with each setting explained beside it and the
// preview below.
constexpr int kFormWidth = 3105;
constexpr int kFormHeight = 3555;
constexpr int kDialogWidth = 10080;
constexpr int kDialogHeight = 7140;
constexpr int kNoteLeft = 2940;
constexpr int kNoteWidth = kDialogWidth - kNoteLeft - 180;
constexpr int kNoteTops[5] = {120, 600, 1080, 1950, 2520};
constexpr int kNoteHeight = 405;
constexpr Place kPreviewNotePlace = {180, 3525, kDialogWidth - 360, 285};
constexpr Place kPreviewPlace = {180, 3840, kDialogWidth - 360, 3120};
// The preview parses this much of a long text at most, and shows this many lines of its listing.
constexpr std::size_t kPreviewBytes = 64 * 1024;
constexpr int kPreviewLines = 200;
constexpr int kPreviewDelayMs = 150;
constexpr int kFormLeft = 2460;  // from the parent window's top-left corner
constexpr int kFormTop = 2805;

constexpr Place kLabelPlaces[4] = {
    {240, 180, 1935, 405},
    {180, 660, 1995, 405},
    {960, 1170, 1215, 405},
    {240, 1650, 2535, 255},
};
constexpr Place kBoxPlaces[4] = {
    {2280, 120, 555, 405},
    {2280, 600, 555, 405},
    {2280, 1080, 555, 405},
    {180, 1950, 2655, 405},
};
constexpr Place kDateoptionPlace = {960, 2580, 1875, 285};
constexpr Place kButtonPlaces[3] = {
    {180, 2970, 855, 435},
    {1080, 2970, 855, 435},
    {1980, 2970, 855, 435},
};

constexpr double kFormPointSize = 8.25;
constexpr double kLabelPointSize = 9.75;

const char* const kLabelCaptions[4] = {"Text End Tags:", "Label End:", "Filler:",
                                       "Starting Field Label:"};
const char* const kButtonCaptions[3] = {"&Save", "&Reset", "&Close"};

// What each setting does: a line beside it, and a tooltip on its label and box.
const char* const kNotes[5] = {
    nullptr,  // the end tag's note names the encoding it selects (ShowEndTagMode)
    "Stands between a label and its value: one character, normally =",
    "Stands for a space in URL-encoded values, normally +",
    "Where the response starts: an e-mail is selected from it to its end",
    "Adds a field Date with today's date in front of the fields",
};
const char* const kTips[5] = {
    "The text that ends each label=value pair.\nEmpty: one pair per line, each line a field.\n"
    "A tag such as &: URL-encoded on one line, the pairs joined by it, spaces written as the Filler "
    "and other characters as %XX.",
    "The character between a field's label and its value, normally \"=\". Empty: Parse asks for it.",
    "The character that stands for a space in a URL-encoded response, normally \"+\".",
    "The label of the response's first field, exactly as it stands, spaces and letter case included. "
    "When an e-mail is loaded, the text from its first occurrence to the end is selected for Parse. "
    "Empty: select the response yourself.",
    "Put a field \"Date\" with today's date in front of the parsed fields of each record.",
};

void SetPlace(QWidget* widget, const Place& p)
{
    widget->setGeometry(Twips(p.left), Twips(p.top), Twips(p.width), Twips(p.height));
}

QFont BoldAppFont(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

}  // namespace

Settingform::Settingform(Mainmodule& state, Platform& platform, QWidget* parent)
    : QDialog(parent), state_(state), platform_(platform)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A close box only: no minimize, maximize or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Setup"));
    setModal(false);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(BoldAppFont(kFormPointSize));

    // The controls sit at fixed places, so the dialog does not grow or shrink. The settings keep
    // their designed places in its top-left corner; notes and the preview take the rest.
    setFixedSize(Twips(kDialogWidth), Twips(kDialogHeight));
    const QPoint origin = parent ? parent->window()->pos() : QPoint();
    move(origin + QPoint(Twips(kFormLeft), Twips(kFormTop)));  // also keeps Qt from centring it

    // Created in this order so that Tab walks the boxes top to bottom, then the check box and
    // the buttons.
    const QFont labelFont = BoldAppFont(kLabelPointSize);
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(kLabelCaptions[i]), this);
        label->setFont(labelFont);
        label->setAlignment((i < 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        SetPlace(label, kLabelPlaces[i]);
        label->setObjectName(QStringLiteral("settingLabel%1").arg(i));
        settingLabels_[static_cast<std::size_t>(i)] = label;
    }
    for (int i = 0; i < 4; ++i) {
        auto* box = new QLineEdit(this);
        SetPlace(box, kBoxPlaces[i]);
        box->installEventFilter(this);
        box->setObjectName(QStringLiteral("Settingbox%1").arg(i));
        Settingbox[static_cast<std::size_t>(i)] = box;
    }

    Dateoption = new QCheckBox(QStringLiteral("Add Date Field"), this);
    Dateoption->setObjectName(QStringLiteral("Dateoption"));
    Dateoption->setLayoutDirection(Qt::RightToLeft);  // the box right of its caption
    SetPlace(Dateoption, kDateoptionPlace);

    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kButtonCaptions[i]), this);
        // Enter in a box must not press Save behind the user's back.
        button->setAutoDefault(false);
        SetPlace(button, kButtonPlaces[i]);
        static const char* const names[] = {"saveButton", "resetButton", "closeButton"};
        button->setObjectName(QLatin1String(names[i]));
        OKbutton[static_cast<std::size_t>(i)] = button;
    }

    QFont noteFont = QApplication::font();
    noteFont.setPointSizeF(kFormPointSize);
    noteFont.setBold(false);  // said, so that it is not taken from the dialog's bold font
    for (int i = 0; i < 5; ++i) {
        auto* note = new QLabel(kNotes[i] ? QString::fromLatin1(kNotes[i]) : QString(), this);
        note->setObjectName(QStringLiteral("settingNote%1").arg(i));
        note->setFont(noteFont);
        note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        note->setWordWrap(true);
        note->setGeometry(Twips(kNoteLeft), Twips(kNoteTops[i]), Twips(kNoteWidth), Twips(kNoteHeight));
        note->setToolTip(QString::fromLatin1(kTips[i]));
        notes_[static_cast<std::size_t>(i)] = note;
        if (i < 4) {
            settingLabels_[static_cast<std::size_t>(i)]->setToolTip(QString::fromLatin1(kTips[i]));
            Settingbox[static_cast<std::size_t>(i)]->setToolTip(QString::fromLatin1(kTips[i]));
        }
    }
    Dateoption->setToolTip(QString::fromLatin1(kTips[4]));

    PreviewNote = new QLabel(this);
    PreviewNote->setObjectName(QStringLiteral("PreviewNote"));
    PreviewNote->setFont(noteFont);
    PreviewNote->setTextFormat(Qt::PlainText);
    SetPlace(PreviewNote, kPreviewNotePlace);
    Preview = new QPlainTextEdit(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setReadOnly(true);
    Preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    Preview->setFocusPolicy(Qt::ClickFocus);  // Tab walks the settings, not the preview
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(kLabelPointSize);
    Preview->setFont(fixed);
    Preview->setToolTip(QStringLiteral("The listing Parse would make now, with the settings as they stand"));
    SetPlace(Preview, kPreviewPlace);
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kPreviewDelayMs);
    connect(previewTimer_, &QTimer::timeout, this, &Settingform::UpdatePreview);

    // Load. The handlers are connected afterwards, so that merely opening the dialog changes
    // no setting (a value that is not valid UTF-8 would not survive the round trip through a box).
    const ParseSettings& s = state_.Settings;
    // Line mode (CR LF, as a parse leaves an empty EndTag) shows as the empty box it was; typing
    // into it then replaces it instead of adding to an invisible line break.
    Settingbox[0]->setText(s.EndTag == "\r\n" ? QString() : FromUtf8(s.EndTag));
    Settingbox[1]->setText(FromUtf8(s.LabelEnd));
    Settingbox[2]->setText(FromUtf8(s.Filler));
    Settingbox[3]->setText(FromUtf8(s.StartField));
    Dateoption->setChecked(s.DateOption == 1);

    for (int i = 0; i < 4; ++i)
        connect(Settingbox[static_cast<std::size_t>(i)], &QLineEdit::textChanged, this,
                [this, i] { SettingboxChange(i); });
    connect(Dateoption, &QCheckBox::toggled, this, [this] { DateoptionClick(); });
    ShowEndTagMode();
    UpdatePreview();
    for (int i = 0; i < 3; ++i)
        connect(OKbutton[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { OKbuttonClick(i); });
}

bool Settingform::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Coming back from a context menu or from another window is not a new visit to the box:
        // the user's own selection stays. The first activation of the dialog is one, though.
        const bool returning = reason == Qt::PopupFocusReason ||
                               (reason == Qt::ActiveWindowFocusReason && focusSeen_);
        focusSeen_ = true;
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && !returning) {
            // After Qt's own handling of the focus and of the click that gave it, which would
            // otherwise select everything or place the cursor.
            QTimer::singleShot(0, this, [box = QPointer<QLineEdit>(box)] {
                if (box)
                    box->selectAll();
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Settingform::SetPreviewSource(std::function<PreviewText()> source)
{
    previewSource_ = std::move(source);
    UpdatePreview();
}

void Settingform::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Back from the parse window, perhaps with another selection.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        UpdatePreview();
}

void Settingform::SettingChanged()
{
    ShowEndTagMode();
    previewTimer_->start();  // typing runs on: one preview once it pauses
}

void Settingform::ShowEndTagMode()
{
    // The encoding in force, named in bold, the other one after it.
    const std::string& tag = state_.Settings.EndTag;
    const bool lineMode = tag.empty() || tag == "\r\n";
    notes_[0]->setText(lineMode ? QStringLiteral("<b>one pair per line</b> (a tag such as &amp;: URL-encoded on one line)")
                                : QStringLiteral("<b>URL-encoded on one line</b>, pairs ended by %1 (empty: one pair per line)")
                                      .arg(FromUtf8(tag).toHtmlEscaped()));
}

void Settingform::UpdatePreview()
{
    previewTimer_->stop();
    const PreviewText source = previewSource_ ? previewSource_() : PreviewText{};
    std::string_view text = source.selection;
    QString what = QStringLiteral("the selection");
    const std::string_view shownBody = std::string_view(source.email).substr(std::min(source.bodyStart, source.email.size()));
    // Never asks for the Label End: the preview says Parse will.
    const auto preview = [&](std::string_view chosen, bool whole) {
        ResponseInput input;
        input.chosen = chosen;
        if (whole) {
            // A form tool's notification: its fields by its layout, as Parse reads them.
            input.body = shownBody;
            input.html = source.html;
        }
        ResponseOptions options;
        options.settings = state_.Settings;
        options.dateText = state_.Settings.dateField() ? platform_.ShortDate().toStdString() : std::string();
        options.identity = false;
        options.askLabelEnd = [] { return std::string(); };
        return MakeResponse(std::move(input), options);
    };
    std::optional<ParsedResponse> byLayout;
    if (!source.email.empty() || !TrimSpaces(text).empty()) {
        ParsedResponse read = preview(text, true);
        if (!read.readAs.empty()) {
            byLayout = std::move(read);
            what = QStringLiteral("the response");
        }
    }
    if (!byLayout && TrimSpaces(text).empty() && !source.email.empty()) {
        // Nothing selected: the response section the settings find, as a load selects it.
        const std::string_view body = shownBody;
        const auto section = FindResponseSection(body, state_.Settings);
        if (!section) {
            Preview->clear();
            PreviewNote->setText(TrimSpaces(state_.Settings.StartField).empty()
                                     ? QStringLiteral("Preview: select the response in the parse window, or set the "
                                                      "Starting Field Label.")
                                     : QStringLiteral("Preview: the Starting Field Label \"%1\" is not in %2.")
                                           .arg(FromUtf8(state_.Settings.StartField),
                                                source.name.isEmpty() ? QStringLiteral("the text") : source.name));
            return;
        }
        text = body.substr(section->begin, section->end - section->begin);
        what = QStringLiteral("the response");
    }
    if (!byLayout && TrimSpaces(text).empty()) {
        Preview->clear();
        PreviewNote->setText(QStringLiteral("Preview: open an e-mail or select a response to see its listing here."));
        return;
    }
    const bool cut = !byLayout && text.size() > kPreviewBytes;
    if (cut)
        text = text.substr(0, kPreviewBytes);
    const ParsedResponse outcome = byLayout ? std::move(*byLayout) : preview(text, false);
    const QString of = source.name.isEmpty() ? QString() : QStringLiteral(" of ") + source.name;
    if (!outcome.ok()) {
        Preview->clear();
        QString why = outcome.parseFailure == ParseFailure::LabelEndMissing
                          ? QStringLiteral("the Label End is empty: Parse will ask for it")
                          : QString::fromUtf8(FailureMessage(outcome.parseFailure).data(),
                                              static_cast<qsizetype>(FailureMessage(outcome.parseFailure).size()));
        PreviewNote->setText(QStringLiteral("Preview of %1%2: nothing parsed: %3").arg(what, of, why.simplified()));
        return;
    }
    std::size_t fields = 0;
    SplitRecord(outcome.record, [&fields](std::string_view) { ++fields; });
    if (!outcome.readAs.empty())
        PreviewNote->setText(QStringLiteral("Preview of %1%2: %3").arg(what, of, QString::fromStdString(outcome.readAs)));
    else
        PreviewNote->setText(QStringLiteral("Preview of %1%2: %3 field%4%5")
                                 .arg(what, of, QLocale().toString(static_cast<qulonglong>(fields)),
                                      fields == 1 ? QString() : QStringLiteral("s"),
                                      cut ? QStringLiteral(" in its first 64 KB") : QString()));
    // The listing's first lines: enough to see that the mode is right.
    std::string_view listing = outcome.listing;
    std::size_t end = 0;
    for (int line = 0; line < kPreviewLines && end < listing.size(); ++line) {
        const std::size_t lf = listing.find('\n', end);
        end = lf == std::string_view::npos ? listing.size() : lf + 1;
    }
    listing = listing.substr(0, end);
    QString shown = QString::fromUtf8(listing.data(), static_cast<qsizetype>(listing.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Preview->setPlainText(shown);
}

void Settingform::SettingboxChange(int index)
{
    const std::string text = Settingbox[static_cast<std::size_t>(index)]->text().toStdString();
    ParseSettings& s = state_.Settings;
    switch (index) {
    case 0: s.EndTag = std::string(TrimSpaces(text)); break;
    case 1: s.LabelEnd = std::string(TrimSpaces(text)); break;
    case 2: s.Filler = std::string(TrimSpaces(text)); break;
    case 3: s.StartField = text; break;  // a label may begin or end with spaces
    default: break;
    }
    SettingChanged();
}

void Settingform::DateoptionClick()
{
    state_.Settings.DateOption = Dateoption->isChecked() ? 1 : 0;
    SettingChanged();
}

void Settingform::OKbuttonClick(int index)
{
    switch (index) {
    case 0: {  // Save: what is in force, which the parser may have changed since the boxes were set
        // A Label End the parser would refuse is said now, not at the next F12.
        if (!state_.Settings.LabelEnd.empty() && !IsOneCharacter(state_.Settings.LabelEnd)) {
            platform_.MsgBox(FromUtf8(kMsgLabelEndTooLong) +
                                 QStringLiteral(" The settings are not saved."),
                             MsgIcon::Warning);
            Settingbox[1]->setFocus();
            break;
        }
        const Status saved = SaveParseSettings(state_.IniFile, state_.Settings, Dateoption->isChecked());
        if (!saved.ok()) {
            // The settings stay in force for this run; the dialog stays open for another try.
            platform_.MsgBox(QStringLiteral("Cannot save the settings to ") +
                                 FromPath(state_.IniFile) + QStringLiteral(": ") +
                                 StatusText(saved),
                             MsgIcon::Warning);
            break;
        }
        close();
        break;
    }
    case 1: {  // Reset: the starting field label is the user's own and stays
        const ParseSettings defaults;
        Settingbox[0]->setText(FromUtf8(defaults.EndTag));
        Settingbox[1]->setText(FromUtf8(defaults.LabelEnd));
        Settingbox[2]->setText(FromUtf8(defaults.Filler));
        Dateoption->setChecked(false);
        ParseSettings& s = state_.Settings;
        s.EndTag = defaults.EndTag;
        s.LabelEnd = defaults.LabelEnd;
        s.Filler = defaults.Filler;
        s.DateOption = 0;
        SettingChanged();
        break;
    }
    case 2:
        close();
        break;
    default:
        break;
    }
}

}  // namespace kestrune
