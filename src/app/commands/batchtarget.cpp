// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/batchtarget.h"

#include "app/converters.h"
#include "app/commands/statustext.h"

#include <QFile>
#include <QFileInfo>

#include "app/mainmodule.h"
#include "core/profile.h"
#include "intake/runcontext.h"

namespace kestrune {

Result<RunContext> BatchContext(const Mainmodule& state, IntakeTarget target)
{
    RunContext context;
    context.appPath = state.AppPath;
    context.iniFile = state.IniFile;
    context.settings = state.Settings;
    context.target = std::move(target);
    Status refused = LoadTargetForms(context, ReadWholeProfile(context.iniFile));
    return Result<RunContext>(std::move(context), std::move(refused));
}

IntakeTarget ExportFileTarget(std::string path)
{
    IntakeTarget target;
    target.kind = IntakeTarget::Kind::ExportFile;
    target.exportPath = std::move(path);
    return target;
}

QString ExportedWhere(const IntakeTarget& target)
{
    if (target.ByForms())
        return QStringLiteral("by form");
    return QStringLiteral("to ") + QFileInfo(FromPath(target.exportPath)).fileName();
}

QString CountsSaid(const IntakeCounts& counts, const IntakeTarget& target)
{
    QString text;
    for (const CountsPart& part : CountsSentence(counts)) {
        const QString n = CountText(part.count);
        switch (part.kind) {
        case CountsPart::Kind::Exported: text += n + QStringLiteral(" exported ") + ExportedWhere(target); break;
        case CountsPart::Kind::Duplicates:
            text += QStringLiteral(", ") + n + (part.count == 1 ? QStringLiteral(" duplicate") : QStringLiteral(" duplicates"));
            break;
        case CountsPart::Kind::Failed: text += QStringLiteral(", ") + n + QStringLiteral(" failed"); break;
        case CountsPart::Kind::NotForms:
        case CountsPart::Kind::Form: break;
        }
    }
    return text + FormCountsText(counts);
}

QString FormCountsText(const IntakeCounts& counts)
{
    QString forms, notForms;
    for (const CountsPart& part : CountsSentence(counts)) {
        if (part.kind == CountsPart::Kind::Form)
            forms += QStringLiteral("; %1: %2").arg(FromUtf8(part.form), CountText(part.count));
        else if (part.kind == CountsPart::Kind::NotForms)
            notForms = QStringLiteral("; %1 not form response%2")
                           .arg(CountText(part.count))
                           .arg(part.count == 1 ? QString() : QStringLiteral("s"));
    }
    return forms + notForms;
}

}  // namespace kestrune
