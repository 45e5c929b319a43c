// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/shortdate.h"

#include <QDate>
#include <QLocale>

namespace kestrune {

std::string TodayShortDate()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

}  // namespace kestrune
