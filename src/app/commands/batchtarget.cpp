#include "app/commands/batchtarget.h"

#include "app/converters.h"
#include "app/commands/statustext.h"

#include <QFile>
#include <QFileInfo>

#include "intake/runcontext.h"

namespace kestrune {

QString ExportedWhere(const std::string& target)
{
    if (IsByForm(target))
        return QStringLiteral("by form");
    return QStringLiteral("to ") + QFileInfo(FromPath(target)).fileName();
}

QString DuplicatesText(std::size_t count)
{
    return CountText(count) + (count == 1 ? QStringLiteral(" duplicate") : QStringLiteral(" duplicates"));
}

QString FormCountsText(const IntakeCounts& counts)
{
    QString text;
    for (const auto& [form, n] : counts.exportedByForm)
        text += QStringLiteral("; %1: %2").arg(FromUtf8(form), CountText(n));
    if (counts.notForms > 0)
        text += QStringLiteral("; %1 not form response%2")
                    .arg(CountText(counts.notForms))
                    .arg(counts.notForms == 1 ? QString() : QStringLiteral("s"));
    return text;
}

BatchSink::BatchSink(const std::string& appPath, const std::string& iniFile, const std::string& target,
                     IntakeOptions& options, PasswordSource password)
{
    if (IsByForm(target)) {
        forms_ = LoadUsableForms(appPath, iniFile);
        formSink_.emplace(forms_, appPath, iniFile, false, std::move(password));
        options.forms = &forms_;
        return;
    }
    fileSink_.emplace(file_.emplace(target), false);
}

IntakeSink& BatchSink::sink()
{
    return formSink_ ? static_cast<IntakeSink&>(*formSink_) : *fileSink_;
}

}  // namespace kestrune
