// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File, Recent: the e-mails, mailboxes and folders opened last, read from the configuration file
// each time the menu opens.

#include <QMenu>
#include <QString>
#include <functional>
#include <string>

namespace kestrune {

// Fills menu (now and before each showing) with the recent paths; choosing one calls open.
void FillRecentMenu(QMenu& menu, const std::string& iniFile, std::function<void(const QString&)> open);

}  // namespace kestrune
