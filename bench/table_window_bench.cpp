// SPDX-License-Identifier: GPL-3.0-or-later
// The table window on a big extract file: how long the load keeps it busy, how long the longest
// wait for the event loop is meanwhile, and the peak memory of the process.
// Run: QT_QPA_PLATFORM=offscreen build/bin/table_window_bench FILE

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/displayform.h"
#include "app/mainmodule.h"
#include "app/platform/qtplatform.h"

namespace {

long PeakKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long CurrentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: table_window_bench FILE\n", stderr);
        return 2;
    }
    struct stat st {};
    if (::stat(argv[1], &st) != 0)
        return 1;

    kestrune::Mainmodule state;
    kestrune::QtPlatform platform;
    QMdiArea area;
    area.resize(1280, 960);
    auto* form = new kestrune::Displayform(state, platform);
    area.addSubWindow(form);
    form->RunOpeningSteps();
    area.show();
    QApplication::processEvents();
    const long baseKb = CurrentKb();

    // A timer that fires at every turn of the event loop measures the longest wait between turns.
    QElapsedTimer sinceTurn;
    qint64 longestWait = 0;
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestWait = std::max(longestWait, sinceTurn.restart());
        ++turns;
    });

    QElapsedTimer timer;
    timer.start();
    sinceTurn.start();
    ticker.start();
    bool shown = false;
    QEventLoop untilLoaded;
    QObject::connect(form, &kestrune::Displayform::tableLoaded, [&](bool ok) {
        shown = ok;
        untilLoaded.quit();
    });
    form->ShowExtractTable(argv[1]);
    untilLoaded.exec();
    ticker.stop();
    const qint64 loadMs = timer.restart();
    QApplication::processEvents();  // paint the first screen
    form->findChild<QTableView*>(QStringLiteral("Thegrid"))->scrollToBottom();
    QApplication::processEvents();
    const qint64 scrollMs = timer.elapsed();

    // What a person waits for: a click on a heading, and keys typed into the filter box, each
    // until the grid shows the result (painted).
    auto untilShown = [&](auto&& action) {
        QEventLoop loop;
        bool shownNow = false;  // a cleared filter shows its rows at once
        const QMetaObject::Connection done = QObject::connect(form, &kestrune::Displayform::rowsShown, &loop, [&] {
            shownNow = true;
            loop.quit();
        });
        timer.restart();
        action();
        if (!shownNow)
            loop.exec();
        QObject::disconnect(done);
        QApplication::processEvents();
        return timer.elapsed();
    };
    QHeaderView* headings = form->findChild<QTableView*>(QStringLiteral("Thegrid"))->horizontalHeader();
    const qint64 sortMs = untilShown([&] { emit headings->sectionClicked(6); });  // every value new
    auto* filter = form->findChild<QLineEdit*>(QStringLiteral("FilterBox"));
    const qint64 firstKeyMs = untilShown([&] { filter->setText(QStringLiteral("g")); });
    const qint64 nextKeyMs = untilShown([&] { filter->setText(QStringLiteral("ga")); });
    const qint64 clearMs = untilShown([&] { filter->setText(QString()); });

    std::printf("shown=%d rows=%d columns=%d load_ms=%lld longest_wait_ms=%lld event_turns=%d "
                "scroll_to_bottom_ms=%lld sort_ms=%lld filter_first_key_ms=%lld filter_next_key_ms=%lld "
                "filter_cleared_ms=%lld base_kb=%ld peak_kb=%ld file_bytes=%lld\n",
                shown ? 1 : 0, form->Model()->rowCount(), form->Model()->columnCount(),
                static_cast<long long>(loadMs), static_cast<long long>(longestWait), turns,
                static_cast<long long>(scrollMs), static_cast<long long>(sortMs), static_cast<long long>(firstKeyMs),
                static_cast<long long>(nextKeyMs), static_cast<long long>(clearMs), baseKb, PeakKb(),
                static_cast<long long>(st.st_size));
    return shown ? 0 : 1;
}
