// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace kestrune {

int Twips(int twips)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

}  // namespace kestrune
