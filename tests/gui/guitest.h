// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window over a fake desktop, in a fresh program folder, for each GUI test.

#include <QAction>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fakeplatform.h"
#include "findchild.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "test_support.h"

namespace kestrune::test {

struct GuiFixture {
    TempDir home;
    ScopedEnv homeEnv{"KESTRUNE_HOME", home.path()};
    Mainmodule state;
    FakePlatform platform;
    std::unique_ptr<MDIForm1> main;

    explicit GuiFixture(const std::string& ini = std::string())
    {
        if (!ini.empty())
            WriteFile(home.file("kestrune.ini"), ini);
        main = std::make_unique<MDIForm1>(state, platform);
    }
};

inline QString Q(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

// Runs kestrune-cli in the fixture's program folder; returns its standard output.
inline std::string RunCli(const TempDir& home, const std::string& args)
{
    const CommandRun run =
        RunCommand("KESTRUNE_HOME=" + ShellQuote(home.path()) + " " + ShellQuote(KESTRUNE_CLI) + " " + args, home);
    return run.status == 0 ? run.out : "(kestrune-cli failed)";
}

}  // namespace kestrune::test
