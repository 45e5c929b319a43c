// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fetch Mail from the File menu, waited for, as the mail tests press it.

#include <QSignalSpy>

#include <algorithm>
#include <string>

#include "guitest.h"
#include "app/commands/mailfetch.h"

namespace kestrune::test {

// Fetches through the File menu and waits for the end; false when no fetch started.
inline bool FetchAndWait(GuiFixture& f)
{
    f.main->FetchMail();
    MailFetchRun* run = f.main->MailFetchInProgress();
    if (!run)
        return false;
    QSignalSpy done(run, &MailFetchRun::finished);
    return done.wait(30000);
}

inline std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace kestrune::test
