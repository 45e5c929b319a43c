// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/parseresponse.h"

#include "app/commands/statustext.h"
#include "app/converters.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <exception>
#include <utility>

#include "core/text.h"
#include "extract/exportindex.h"
#include "extract/extractreader.h"
#include "intake/formroute.h"
#include "intake/response.h"
#include "intake/runcontext.h"
#include "parse/formrecord.h"
#include "parse/parser.h"
#include "store/formtable.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"

namespace kestrune {
namespace {

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A sentence of why: "The starting field label ... is not in the message."
QString Sentence(std::string_view why)
{
    const QString text = Text(why);
    return text.left(1).toUpper() + text.mid(1) + QLatin1Char('.');
}

// Says why nothing was parsed: why no response was found in the message, or the failure's own
// message, if it has one.
void SayUnparsed(Platform& platform, Singledisplay& window, const ParsedResponse& parsed, const QString& said)
{
    if (parsed.failure == Outcome::NoResponse) {
        platform.MsgBox(Sentence(parsed.status.ok() ? std::string(kNoResponseText) : parsed.status.Text()),
                        MessageIcon(FailureSeverity(ParseFailure::SelectionBlank)));
    } else if (const std::string_view message = FailureMessage(parsed.parseFailure); !message.empty()) {
        platform.MsgBox(Text(message), MessageIcon(FailureSeverity(parsed.parseFailure)));
    }
    window.ShowStatus(said);
}

// Shows a response made: its listing in place of the window's text, the record kept to export.
void ShowParsed(Mainmodule& state, Platform& platform, Singledisplay& window, ParsedResponse parsed,
                const QString& said)
{
    const QString source = window.FileboxText();
    window.show();
    // Pasted text names no file: the record is the window's own.
    window.SetCaption((source.isEmpty() ? QStringLiteral("Parse Data") : source) + QStringLiteral(" (Parsed)"));
    window.SetTextBeforeParse(window.TextBytes());
    // The listing is the window's text from here on: a long one is not copied.
    window.TakeTextBytes(std::move(parsed.form ? parsed.fields.listing : parsed.listing));
    parsed.source = ToUtf8String(source);
    state.Parsed = std::move(parsed);
    platform.ClipboardClear();
    window.ShowStatus(said);
}

// The response of an e-mail that a form takes: its fields placed by the form.
void ParseByForm(Mainmodule& state, Platform& platform, Singledisplay& window, const FormSet& forms, std::size_t index)
{
    const Form& form = forms.forms[index];
    const std::string selection = window.SelectedBytes();
    const std::string shownText = window.TextBytes();
    ResponseInput input;
    LoadedEmail shown;
    if (TrimSpaces(selection).empty()) {
        // Nothing selected: the message as the window shows it, its response found as the intake
        // finds it (the whole body for a form that names no StartField).
        const std::string text = window.TextBytes();
        shown.text = window.HeaderText();
        shown.isMessage = !shown.text.empty();
        shown.bodyStart = shown.text.size();
        shown.text += window.BodyOf(text);
        if (!window.FileboxText().isEmpty())
            shown.html = window.EmailHtml();
        input.email = &shown;
    } else {
        input.chosen = selection;
        input.headers = window.HeaderText();
        input.body = window.BodyOf(shownText);
        if (!window.FileboxText().isEmpty())
            input.html = window.EmailHtml();
    }
    ResponseOptions options;
    options.forms = &forms;
    options.onlyForm = index;
    options.dateText = platform.ShortDate().toStdString();
    ParsedResponse parsed = MakeResponse(std::move(input), options);
    const QString nothing = QStringLiteral("Nothing parsed by form \"%1\": no record.").arg(Text(form.name));
    if (!parsed.ok())
        return SayUnparsed(platform, window, parsed, nothing);
    if (parsed.record.empty()) {
        platform.MsgBox(QStringLiteral("None of the labels of this response is a field of the form \"%1\", which "
                                       "ignores new fields.")
                            .arg(Text(form.name)),
                        MsgIcon::Warning);
        window.ShowStatus(nothing);
        return;
    }
    const std::size_t fields = form.fields.size() + parsed.added.size();
    QString said = QStringLiteral("Parsed %1 by form \"%2\": %3 field%4")
                       .arg(QFileInfo(window.FileboxText()).fileName(), Text(form.name))
                       .arg(CountText(fields))
                       .arg(fields == 1 ? QString() : QStringLiteral("s"));
    if (!IsMailto(parsed.layout) && parsed.layout != Layout::Auto)
        said += QStringLiteral(", ") + Text(LayoutWords(parsed.layout));
    if (!parsed.added.empty()) {
        QStringList added;
        for (const std::string& label : parsed.added)
            added << Text(label);
        said += QStringLiteral(", new: ") + added.join(QStringLiteral(", "));
    }
    ShowParsed(state, platform, window, std::move(parsed), said);
}

// The response by the Setup's settings: the selection, as selected.
void ParseBySettings(Mainmodule& state, Platform& platform, Singledisplay& window)
{
    const QString source = window.FileboxText();
    const std::string selection = window.SelectedBytes();
    ResponseInput input;
    input.chosen = selection;
    // Pasted text has no Message-ID of its own, whatever was loaded before it.
    const std::string text = window.TextBytes();
    input.body = window.BodyOf(text);
    if (!source.isEmpty()) {
        input.headers = window.HeaderText();
        input.html = window.EmailHtml();
    }
    ResponseOptions options;
    options.settings = state.Settings;
    options.dateText = state.Settings.dateField() ? platform.ShortDate().toStdString() : std::string();
    options.askLabelEnd = [&platform] {
        return platform.InputBox(Text(kLabelEndPrompt), Text(kLabelEndTitle), Text(kLabelEndDefault)).toStdString();
    };
    ParsedResponse parsed = MakeResponse(std::move(input), options);
    // An empty EndTag became CR LF, an asked LabelEnd stays: both last until the next load.
    state.Settings = parsed.settings;
    const QString nothing = QStringLiteral("Nothing parsed: no record.");
    if (!parsed.ok()) {
        // Nothing selected in an e-mail whose response was not found: say why it was not.
        const std::string& reason = window.NoResponseReason();
        if (parsed.parseFailure == ParseFailure::SelectionBlank && !reason.empty() && !source.isEmpty()) {
            platform.MsgBox(Sentence(reason), MessageIcon(FailureSeverity(parsed.parseFailure)));
            window.ShowStatus(nothing);
            return;
        }
        return SayUnparsed(platform, window, parsed, nothing);
    }
    std::size_t fields = 0;
    SplitRecord(parsed.record, [&fields](std::string_view) { ++fields; });
    const QString name = source.isEmpty() ? QStringLiteral("pasted text") : QFileInfo(source).fileName();
    const QString said = !parsed.readAs.empty() ? QStringLiteral("Parsed %1: %2").arg(name, Text(parsed.readAs))
                                                : QStringLiteral("Parsed %1: %2 field%3")
                                                      .arg(name)
                                                      .arg(CountText(fields))
                                                      .arg(fields == 1 ? QString() : QStringLiteral("s"));
    ShowParsed(state, platform, window, std::move(parsed), said);
}

}  // namespace

void ParseResponse(Mainmodule& state, Platform& platform, Singledisplay& window,
                   const std::function<void()>& showOpenDialog)
{
    state.Parsed.reset();
    if (window.IsBlank()) {
        if (showOpenDialog)
            showOpenDialog();
        return;
    }
    if (!window.FormName().empty() && !window.FileboxText().isEmpty()) {
        const FormSet forms = LoadUsableForms(state.AppPath, state.IniFile);
        if (const Form* form = forms.Find(window.FormName()))
            return ParseByForm(state, platform, window, forms, static_cast<std::size_t>(form - forms.forms.data()));
    }
    if (const std::string_view never = SettingsNeverFindAField(state.Settings); !never.empty()) {
        platform.MsgBox(Text(never), MsgIcon::Warning);
        return;
    }
    try {
        ParseBySettings(state, platform, window);
    } catch (const std::exception& failure) {
        platform.MsgBox(QString::fromLocal8Bit(failure.what()), MsgIcon::None);
    }
}

}  // namespace kestrune
