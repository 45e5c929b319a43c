// SPDX-License-Identifier: GPL-3.0-or-later
// Working through a folder of 500 e-mails with the keyboard: next file (F4), parse (F12),
// export (F8). Reports the mean and the slowest time of each step.
// Run: QT_QPA_PLATFORM=offscreen build/bin/workflow_bench [files]

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/dialogs/openfile.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"
#include "app/singledisplay.h"

namespace {

struct Step {
    const char* name;
    std::vector<double> ms;
};

void Report(const Step& step)
{
    double sum = 0;
    for (double t : step.ms)
        sum += t;
    std::printf("%-12s mean %6.2f ms   slowest %6.2f ms\n", step.name, sum / step.ms.size(),
                *std::max_element(step.ms.begin(), step.ms.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 500;

    char home[] = "/tmp/kestrune-workflow-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    const std::string mail = std::string(home) + "/mail";
    ::mkdir(mail.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/resp%04d.eml", i);
        std::ofstream out(mail + name, std::ios::binary);
        out << "From: forms@example.org\r\nSubject: Order " << i << "\r\n\r\n"
            << "item=Garden+Chair&qty=" << i << "&city=New%20York&note=50%25+off&color=red&color=blue\r\n";
    }
    {
        std::ofstream ini(std::string(home) + "/kestrune.ini", std::ios::binary);
        ini << "[Settings]\r\nDefaultDir=" << mail << "\r\n[SingleParse]\r\nStartField=item=\r\n";
    }
    ::setenv("KESTRUNE_HOME", home, 1);

    kestrune::Mainmodule state;
    kestrune::QtPlatform platform;
    kestrune::MDIForm1 window(state, platform);
    window.show();
    kestrune::Openfile& dialog = window.EnsureOpenDialog();
    dialog.SetSelectedIndex(0);
    window.LoadEmailFile(0);
    kestrune::Singledisplay& parse = *window.ParseWindow();

    Step next{"next (F4)", {}}, parseStep{"parse (F12)", {}}, exportStep{"export (F8)", {}};
    QElapsedTimer timer;
    for (int i = 1; i < files; ++i) {
        timer.start();
        window.OpenAdjacentEmailFile(+1);
        QApplication::processEvents();
        next.ms.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        window.ParseResponse();
        QApplication::processEvents();
        parseStep.ms.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        parse.findChild<QAction*>(QStringLiteral("mnuexp0"))->trigger();
        QApplication::processEvents();
        exportStep.ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("%d e-mail files, %zu records exported\n", files, exportStep.ms.size());
    Report(next);
    Report(parseStep);
    Report(exportStep);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
