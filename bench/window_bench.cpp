// SPDX-License-Identifier: GPL-3.0-or-later
// The parse window on a big e-mail: how long loading and parsing keep the window busy, how much
// memory they take, and whether the window stays usable (scrolling, selecting) afterwards.
// Run: QT_QPA_PLATFORM=offscreen build/bin/window_bench [MB]

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/commands/emailloader.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/platform/qtplatform.h"
#include "app/singledisplay.h"

namespace {

long PeakRssMegabytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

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
    QApplication::processEvents();
    const long startRss = PeakRssMegabytes();

    QElapsedTimer timer;
    timer.start();
    kestrune::LoadEmailPath(state, platform, parse, QString::fromStdString(path));
    QApplication::processEvents();
    const qint64 load = timer.restart();
    parse.SelectAll();
    const qint64 select = timer.restart();
    window.ParseResponse();
    QApplication::processEvents();
    const qint64 parseTime = timer.elapsed();

    const long peakRss = PeakRssMegabytes();

    // Usable afterwards: the listing scrolled to its middle and end and painted, a page down
    // with Shift held, and everything selected again.
    auto* shown = parse.ShowsLongText() ? parse.findChild<QAbstractScrollArea*>(QStringLiteral("BigText"))
                                        : parse.findChild<QAbstractScrollArea*>(QStringLiteral("Textbox"));
    timer.restart();
    QScrollBar* bar = shown->verticalScrollBar();
    for (const int to : {bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(to);
        shown->viewport()->grab();
    }
    const qint64 scroll = timer.restart();
    shown->setFocus();
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::ShiftModifier);
    QApplication::sendEvent(shown, &pageDown);
    shown->viewport()->grab();
    const qint64 page = timer.restart();
    parse.SelectAll();
    shown->viewport()->grab();
    const qint64 selectAgain = timer.elapsed();

    std::printf("%d MB e-mail: load %lld ms, select all %lld ms, parse and show listing %lld ms (record %zu bytes, "
                "%s)\n",
                megabytes, static_cast<long long>(load), static_cast<long long>(select),
                static_cast<long long>(parseTime), state.RecordText().size(),
                parse.ShowsLongText() ? "long-text view" : "text box");
    std::printf("total %lld ms; peak memory %ld MB, %ld MB above the %ld MB at the start (%.1f times the e-mail)\n",
                static_cast<long long>(load + select + parseTime), peakRss, peakRss - startRss, startRss,
                static_cast<double>(peakRss - startRss) / megabytes);
    std::printf("afterwards: scroll to middle and end %lld ms, Shift+PgDn %lld ms, select all %lld ms\n",
                static_cast<long long>(scroll), static_cast<long long>(page), static_cast<long long>(selectAgain));
    std::remove(path.c_str());
    return 0;
}
