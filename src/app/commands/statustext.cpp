// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/statustext.h"

#include "core/appinfo.h"
#include "core/status.h"

#include <QLocale>

namespace kestrune {

QString CountText(unsigned long long n)
{
    return QLocale().toString(static_cast<qulonglong>(n));
}

QString StatusText(const Status& status)
{
    const QString text = QString::fromLocal8Bit(status.Text().c_str());
    if (status.kind() != StatusKind::System || !status.message().empty())
        return text;
    return text + QStringLiteral(" (") + QString::number(status.code()) + QStringLiteral(")");
}

QString ReadFailureMessage(const QString& path, const Status& status)
{
    switch (status.kind()) {
    case StatusKind::NotRegular:
        return QStringLiteral("Not a regular file (a pipe or a device): it cannot be loaded.");
    case StatusKind::Changed:
        return QString::fromUtf8(kCannotReadFile.data(), static_cast<qsizetype>(kCannotReadFile.size()));
    default:
        return QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + StatusText(status);
    }
}

}  // namespace kestrune
