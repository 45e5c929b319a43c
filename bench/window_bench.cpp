// The parse window on a big e-mail: how long loading and parsing keep the window busy.
// Run: QT_QPA_PLATFORM=offscreen build/bin/window_bench [MB]

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/commands/emailloader.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"
#include "app/singledisplay.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;

    char home[] = "/tmp/kestrune-bench-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("KESTRUNE_HOME", home, 1);
    const std::string path = std::string(home) + "/big.eml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "From: forms@example.org\r\nSubject: big\r\n\r\n";
        std::size_t written = 0;
        for (int i = 0; written < static_cast<std::size_t>(megabytes) << 20; ++i) {
            const std::string pair = "field" + std::to_string(i % 10) + "=Some+value+" + std::to_string(i) + "%2C+more&";
            out << pair;
            written += pair.size();
        }
        out << "end=1\r\n";
    }

    kestrune::Mainmodule state;
    kestrune::QtPlatform platform;
    kestrune::MDIForm1 window(state, platform);
    window.show();
    kestrune::Singledisplay& parse = window.EnsureParseWindow();

    QElapsedTimer timer;
    timer.start();
    kestrune::LoadEmailPath(state, platform, parse, QString::fromStdString(path));
    const qint64 load = timer.restart();
    parse.SelectAll();
    const qint64 select = timer.restart();
    window.ParseResponse();
    QApplication::processEvents();
    const qint64 parseTime = timer.elapsed();

    std::printf("%d MB e-mail: load %lld ms, select all %lld ms, parse and show listing %lld ms (record %zu bytes)\n",
                megabytes, static_cast<long long>(load), static_cast<long long>(select),
                static_cast<long long>(parseTime), state.ParsedRecord.size());
    std::remove(path.c_str());
    return 0;
}
