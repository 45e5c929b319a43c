#include "app/commands/parseresponse.h"

#include "app/commands/statustext.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <exception>
#include <utility>

#include "core/text.h"
#include "extract/exportindex.h"
#include "extract/extractreader.h"
#include "intake/formroute.h"
#include "intake/layoutfields.h"
#include "intake/runcontext.h"
#include "parse/formrecord.h"
#include "parse/parser.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"

namespace kestrune {
namespace {

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The window's text read by its layout: the loaded e-mail's body with its HTML part when nothing
// or all of the body is selected, else the selection by hand. Nothing for a mailto response,
// which is parsed as selected, or for text that holds no response.
std::optional<LayoutResponse> NotificationOf(const Singledisplay& window, std::string_view selection,
                                             std::string_view text, const ParseSettings& settings, Layout pinned)
{
    const std::string_view body = window.BodyOf(text);
    const bool wholeBody = TrimSpaces(selection).empty() || selection.find(TrimSpaces(body)) != std::string_view::npos;
    const std::string_view html = window.FileboxText().isEmpty() || !wholeBody ? std::string_view() : window.EmailHtml();
    const std::string_view read = wholeBody ? body : selection;
    const bool byLabel = !TrimSpaces(settings.StartField).empty() && !TrimSpaces(selection).empty();
    std::optional<LayoutResponse> layout = ReadTextLayout(read, selection, html, settings, pinned, byLabel);
    if (!layout || IsMailto(layout->layout))
        return std::nullopt;
    return layout;
}

// The response of an e-mail that a form takes: its fields placed by the form.
void ParseByForm(Mainmodule& state, Platform& platform, Singledisplay& window, const Form& form)
{
    const std::string date = platform.ShortDate().toStdString();
    std::string selection = window.SelectedBytes();
    const std::string text = window.TextBytes();
    if (TrimSpaces(selection).empty()) {
        // Nothing selected: the body, as the intake takes a message whose form names no StartField.
        selection = std::string(window.BodyOf(text));
    }
    std::function<bool(std::string_view)> isField;
    if (!form.fields.empty())
        isField = [&form](std::string_view label) { return form.FieldOf(label).has_value(); };
    const std::optional<LayoutResponse> notification =
        NotificationOf(window, selection, text, form.settings, PinnedLayout(form.layout));
    FieldsOutcome parsed = notification ? ParseFields(notification->Text(), notification->settings, date, isField)
                                        : ParseFields(CutAtEndMarker(selection, form.endMarker), form.settings, date, isField);
    if (parsed.failure != ParseFailure::None) {
        const std::string_view message = FailureMessage(parsed.failure);
        if (!message.empty())
            platform.MsgBox(Text(message), MessageStyle(FailureSeverity(parsed.failure)));
        window.ShowStatus(QStringLiteral("Nothing parsed by form \"%1\": no record.").arg(Text(form.name)));
        return;
    }
    const MessageHead head = ReadMessageHead(window.HeaderText());
    std::vector<std::string> extras = ExtraValues(form, head);
    Form placedBy = form;  // a new field is added to the form when the record is exported
    const FormRecord placed = PlaceFields(placedBy, parsed, extras);
    if (!placed.anyField) {
        platform.MsgBox(QStringLiteral("None of the labels of this response is a field of the form \"%1\", which "
                                       "ignores new fields.")
                            .arg(Text(form.name)),
                        kMsgExclamation);
        window.ShowStatus(QStringLiteral("Nothing parsed by form \"%1\": no record.").arg(Text(form.name)));
        return;
    }
    const QString source = window.FileboxText();
    window.show();
    window.SetCaption(source + QStringLiteral(" (Parsed)"));
    window.SetTextBeforeParse(text);
    window.TakeTextBytes(std::move(parsed.listing));
    state.ParsedRecord = placed.record;
    state.ParsedFrom = source;
    state.ParsedIdentity = ResponseIdentity(window.MessageId(), selection);
    state.ParsedForm = form.name;
    state.ParsedFields = std::move(parsed);
    state.ParsedExtras = std::move(extras);
    state.ParsedHead = head;
    platform.ClipboardClear();
    QString said = QStringLiteral("Parsed %1 by form \"%2\": %3 field%4")
                       .arg(QFileInfo(source).fileName(), Text(form.name))
                       .arg(CountText(placedBy.fields.size()))
                       .arg(placedBy.fields.size() == 1 ? QString() : QStringLiteral("s"));
    if (notification)
        said += QStringLiteral(", ") + Text(LayoutWords(notification->layout));
    if (!placed.added.empty()) {
        QStringList added;
        for (const std::string& label : placed.added)
            added << Text(label);
        said += QStringLiteral(", new: ") + added.join(QStringLiteral(", "));
    }
    window.ShowStatus(said);
}

}  // namespace

void ParseResponse(Mainmodule& state, Platform& platform, Singledisplay& window,
                   const std::function<void()>& showOpenDialog)
{
    state.ParsedRecord.clear();
    state.ParsedExported = false;
    state.ParsedFrom.clear();
    state.ParsedIdentity.clear();
    state.ParsedForm.clear();
    state.ParsedFields = {};
    state.ParsedExtras.clear();
    state.ParsedHead = {};
    if (window.IsBlank()) {
        if (showOpenDialog)
            showOpenDialog();
        return;
    }
    if (!window.FormName().empty() && !window.FileboxText().isEmpty()) {
        const FormSet forms = LoadUsableForms(state.AppPath, state.IniFile);
        if (const Form* form = forms.Find(window.FormName()))
            return ParseByForm(state, platform, window, *form);
    }
    if (const std::string_view never = SettingsNeverFindAField(state.Settings); !never.empty()) {
        platform.MsgBox(Text(never), kMsgExclamation);
        return;
    }
    try {
        const std::string date = state.Settings.dateField() ? platform.ShortDate().toStdString() : std::string();
        const std::string selection = window.SelectedBytes();
        const std::optional<LayoutResponse> notification =
            NotificationOf(window, selection, window.TextBytes(), state.Settings, Layout::Auto);
        ParseOutcome outcome;
        if (notification) {
            outcome = ParseSelection(notification->Text(), notification->settings, date);
        } else {
            outcome = ParseSelection(selection, state.Settings, date, [&platform] {
                return platform.InputBox(Text(kLabelEndPrompt), Text(kLabelEndTitle), Text(kLabelEndDefault)).toStdString();
            });
            // An empty EndTag became CR LF, an asked LabelEnd stays: both last until the next load.
            state.Settings = std::move(outcome.settings);
        }
        if (!outcome.ok()) {
            // Nothing selected in an e-mail whose response was not found: say why it was not.
            const std::string& reason = window.NoResponseReason();
            if (outcome.failure == ParseFailure::SelectionBlank && !reason.empty() && !window.FileboxText().isEmpty()) {
                platform.MsgBox(Text(reason).left(1).toUpper() + Text(reason).mid(1) + QLatin1Char('.'),
                                MessageStyle(FailureSeverity(outcome.failure)));
                window.ShowStatus(QStringLiteral("Nothing parsed: no record."));
                return;
            }
            const std::string_view message = FailureMessage(outcome.failure);
            if (!message.empty())
                platform.MsgBox(Text(message), MessageStyle(FailureSeverity(outcome.failure)));
            window.ShowStatus(QStringLiteral("Nothing parsed: no record."));
            return;
        }
        window.show();
        // Pasted text names no file: the record is the window's own.
        const QString source = window.FileboxText();
        window.SetCaption((source.isEmpty() ? QStringLiteral("Parse Data") : source) + QStringLiteral(" (Parsed)"));
        window.SetTextBeforeParse(window.TextBytes());
        window.TakeTextBytes(std::move(outcome.listing));
        state.ParsedRecord = std::move(outcome.record);
        state.ParsedFrom = source;
        // Pasted text has no Message-ID of its own, whatever was loaded before it.
        state.ParsedIdentity = ResponseIdentity(source.isEmpty() ? std::string() : window.MessageId(),
                                                notification ? window.BodyOf(window.TextBeforeParse()) : selection);
        platform.ClipboardClear();
        std::size_t fields = 0;
        SplitRecord(state.ParsedRecord, [&fields](std::string_view) { ++fields; });
        const QString name = source.isEmpty() ? QStringLiteral("pasted text") : QFileInfo(source).fileName();
        if (notification)
            window.ShowStatus(QStringLiteral("Parsed %1: %2").arg(name, Text(notification->ReadAs())));
        else
            window.ShowStatus(QStringLiteral("Parsed %1: %2 field%3")
                                  .arg(name)
                                  .arg(CountText(fields))
                                  .arg(fields == 1 ? QString() : QStringLiteral("s")));
    } catch (const std::exception& failure) {
        platform.MsgBox(QString::fromLocal8Bit(failure.what()), kMsgOk);
    }
}

}  // namespace kestrune
