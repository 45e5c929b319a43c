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
    Mainmodule state;
    FakePlatform platform;
    std::unique_ptr<MDIForm1> main;

    explicit GuiFixture(const std::string& ini = std::string())
    {
        ::setenv("KESTRUNE_HOME", home.path().c_str(), 1);
        if (!ini.empty())
            WriteFile(home.file("kestrune.ini"), ini);
        main = std::make_unique<MDIForm1>(state, platform);
    }
    ~GuiFixture() { ::unsetenv("KESTRUNE_HOME"); }
};

inline QString Q(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

// Runs kestrune-cli in the fixture's program folder; returns its standard output.
inline std::string RunCli(const TempDir& home, const std::string& args)
{
    const std::string out = home.file("cli.out");
    const std::string cmd = "KESTRUNE_HOME='" + home.path() + "' '" KESTRUNE_CLI "' " + args + " > '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
        return "(kestrune-cli failed)";
    return ReadFile(out);
}

}  // namespace kestrune::test
