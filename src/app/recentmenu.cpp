// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recentmenu.h"

#include <QAction>
#include <QFile>

#include "app/converters.h"
#include "core/settings.h"

namespace kestrune {

void FillRecentMenu(QMenu& menu, const std::string& iniFile, std::function<void(const QString&)> open)
{
    const auto fill = [&menu, iniFile, open] {
        menu.clear();
        int n = 0;
        for (const std::string& path : ReadRecentFiles(iniFile)) {
            const QString shown = FromPath(path);
            QString caption = shown;
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a path's "&" is no access key
            QAction* item = menu.addAction(QStringLiteral("&%1 %2").arg(++n).arg(caption));
            QObject::connect(item, &QAction::triggered, &menu, [open, shown] { open(shown); });
        }
        if (n == 0)
            menu.addAction(QStringLiteral("(none yet)"))->setEnabled(false);
    };
    fill();
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, fill);
}

}  // namespace kestrune
