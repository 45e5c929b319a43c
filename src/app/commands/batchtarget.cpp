#include "app/commands/batchtarget.h"

#include "app/commands/statustext.h"

#include <QFile>
#include <QFileInfo>

#include "app/mainmodule.h"
#include "intake/runcontext.h"

namespace kestrune {

RunContext BatchContext(const Mainmodule& state, IntakeTarget target, std::optional<ContextRefusal>& refused)
{
    RunContext context;
    context.appPath = state.AppPath;
    context.iniFile = state.IniFile;
    context.settings = state.Settings;
    context.target = std::move(target);
    refused = LoadTargetForms(context);
    return context;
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
    return QStringLiteral("to ") + QFileInfo(QFile::decodeName(QByteArray::fromStdString(target.exportPath))).fileName();
}

QString DuplicatesText(std::size_t count)
{
    return CountText(count) + (count == 1 ? QStringLiteral(" duplicate") : QStringLiteral(" duplicates"));
}

QString FormCountsText(const IntakeCounts& counts)
{
    QString text;
    for (const auto& [form, n] : counts.exportedByForm)
        text += QStringLiteral("; %1: %2").arg(QString::fromStdString(form), CountText(n));
    if (counts.notForms > 0)
        text += QStringLiteral("; %1 not form response%2")
                    .arg(CountText(counts.notForms))
                    .arg(counts.notForms == 1 ? QString() : QStringLiteral("s"));
    return text;
}

}  // namespace kestrune
