// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place the windows turn the engine's text (UTF-8 bytes) and file names into Qt's strings
// and back.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace kestrune {

// UTF-8 bytes as a QString; a byte that starts no well-formed sequence becomes U+FFFD.
inline QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToUtf8String(const QString& text)
{
    return text.toStdString();
}

// A file's name as the system spells it, as a QString and back.
inline QString FromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}
inline std::string ToPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

}  // namespace kestrune
