#include "app/commands/parseresponse.h"

#include <QFileInfo>
#include <QString>
#include <exception>
#include <utility>

#include "extract/exportindex.h"
#include "extract/extractreader.h"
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

}  // namespace

void ParseResponse(Mainmodule& state, Platform& platform, Singledisplay& window,
                   const std::function<void()>& showOpenDialog)
{
    state.ParsedRecord.clear();
    state.ParsedFrom.clear();
    state.ParsedIdentity.clear();
    if (window.IsBlank()) {
        if (showOpenDialog)
            showOpenDialog();
        return;
    }
    if (const std::string_view never = SettingsNeverFindAField(state.Settings); !never.empty()) {
        platform.MsgBox(Text(never), kMsgExclamation);
        return;
    }
    try {
        const std::string date = state.Settings.dateField() ? platform.ShortDate().toStdString() : std::string();
        const std::string selection = window.SelectedBytes();
        ParseOutcome outcome = ParseSelection(selection, state.Settings, date, [&platform] {
            return platform.InputBox(Text(kLabelEndPrompt), Text(kLabelEndTitle), Text(kLabelEndDefault)).toStdString();
        });
        // An empty EndTag became CR LF, an asked LabelEnd stays: both last until the next load.
        state.Settings = std::move(outcome.settings);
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
        window.TakeTextBytes(std::move(outcome.listing));
        state.ParsedRecord = std::move(outcome.record);
        state.ParsedFrom = source;
        // Pasted text has no Message-ID of its own, whatever was loaded before it.
        state.ParsedIdentity = ResponseIdentity(source.isEmpty() ? std::string() : window.MessageId(), selection);
        platform.ClipboardClear();
        std::size_t fields = 0;
        SplitRecord(state.ParsedRecord, [&fields](std::string_view) { ++fields; });
        window.ShowStatus(QStringLiteral("Parsed %1: %2 field%3")
                              .arg(source.isEmpty() ? QStringLiteral("pasted text") : QFileInfo(source).fileName())
                              .arg(fields)
                              .arg(fields == 1 ? QString() : QStringLiteral("s")));
    } catch (const std::exception& failure) {
        platform.MsgBox(QString::fromLocal8Bit(failure.what()), kMsgOk);
    }
}

}  // namespace kestrune
