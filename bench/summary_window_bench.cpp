// SPDX-License-Identifier: GPL-3.0-or-later
// The table window's Summary tab on a big extract file: from the click on the tab to the figures
// shown (painted), and from a filter typed in the filter box to the figures of the rows it keeps
// (three filters: a third of the rows, two thirds, every row).
// With a second argument, a screenshot of the window with the tab open is saved there; with a
// third, the summary as PDF.
// Run: QT_QPA_PLATFORM=offscreen build/bin/summary_window_bench FILE [SHOT.png [SUMMARY.pdf]]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

#include "app/displayform.h"
#include "app/mainmodule.h"
#include "app/platform/qtplatform.h"
#include "app/summaryview.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fputs("usage: summary_window_bench FILE [SHOT.png [SUMMARY.pdf]]\n", stderr);
        return 2;
    }
    kestrune::Mainmodule state;
    kestrune::QtPlatform platform;
    QMdiArea area;
    area.resize(1024, 700);
    auto* form = new kestrune::Displayform(state, platform);
    QMdiSubWindow* frame = area.addSubWindow(form);
    form->RunOpeningSteps();
    area.show();
    frame->show();
    QEventLoop untilLoaded;
    bool loaded = false;
    QObject::connect(form, &kestrune::Displayform::tableLoaded, [&](bool ok) {
        loaded = ok;
        untilLoaded.quit();
    });
    form->ShowExtractTable(argv[1]);
    untilLoaded.exec();
    if (!loaded)
        return 1;
    QApplication::processEvents();

    // The longest wait for the event loop while the figures are computed: the grid stays usable.
    QElapsedTimer sinceTurn, timer;
    qint64 longestWait = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestWait = std::max(longestWait, sinceTurn.restart()); });
    auto untilShown = [&](auto&& action) {
        QEventLoop loop;
        bool shownNow = false;  // the figures of every row are kept: a cleared filter shows them at once
        const QMetaObject::Connection done = QObject::connect(form, &kestrune::Displayform::summaryShown, &loop, [&] {
            shownNow = true;
            loop.quit();
        });
        timer.restart();
        sinceTurn.restart();
        ticker.start();
        action();
        if (!shownNow)
            loop.exec();
        ticker.stop();
        QObject::disconnect(done);
        QApplication::processEvents();  // painted
        return timer.elapsed();
    };
    auto* tabs = form->findChild<QTabBar*>(QStringLiteral("ViewTabs"));
    const qint64 openMs = untilShown([&] { tabs->setCurrentIndex(1); });
    const qint64 openWait = longestWait;
    longestWait = 0;
    auto* filter = form->findChild<QLineEdit*>(QStringLiteral("FilterBox"));
    // The filter's own run (until the grid's rows are shown), then the summary of what it keeps:
    // "red" keeps a third of the rows, "yes" two thirds, "@" every row (each has an e-mail address).
    auto filterBy = [&](const char* text, qint64& rowsMs) {
        const QMetaObject::Connection rows =
            QObject::connect(form, &kestrune::Displayform::rowsShown, [&] { rowsMs = timer.elapsed(); });
        const qint64 ms = untilShown([&] { filter->setText(QString::fromLatin1(text)); });
        QObject::disconnect(rows);
        return ms;
    };
    qint64 rowsMs = 0, yesRowsMs = 0, allRowsMs = 0;
    const qint64 filterMs = filterBy("red", rowsMs);
    const qint64 yesMs = filterBy("yes", yesRowsMs);
    const qint64 allMs = filterBy("@", allRowsMs);
    const qint64 filterWait = longestWait;
    const qint64 clearMs = untilShown([&] { filter->setText(QString()); });

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("rows=%d open_tab_ms=%lld filter_key_ms=%lld (rows_shown_ms=%lld) yes_key_ms=%lld (rows_shown_ms=%lld) "
                "all_key_ms=%lld (rows_shown_ms=%lld) clear_ms=%lld longest_wait_ms=%lld peak_kb=%ld\n",
                form->Model()->TableRows(), static_cast<long long>(openMs), static_cast<long long>(filterMs), static_cast<long long>(rowsMs),
                static_cast<long long>(yesMs), static_cast<long long>(yesRowsMs), static_cast<long long>(allMs),
                static_cast<long long>(allRowsMs), static_cast<long long>(clearMs),
                static_cast<long long>(std::max(openWait, filterWait)), usage.ru_maxrss);
    if (argc == 4 && !form->Summary()->WritePdf(QString::fromLocal8Bit(argv[3]), QStringLiteral("Summary of ") + QString::fromLocal8Bit(argv[1])).ok())
        return 1;
    if (argc >= 3) {
        QApplication::processEvents();
        const QPixmap shot = area.screen()->grabWindow(0);
        const QPixmap window = shot.isNull() || shot.width() < 10 ? area.grab() : shot;
        if (!window.save(QString::fromLocal8Bit(argv[2])))
            return 1;
        // And scrolled down to the sixth column, for a look at more charts.
        if (QWidget* sixth = form->findChild<QWidget*>(QStringLiteral("SummaryColumn5"))) {
            form->Summary()->ensureWidgetVisible(sixth, 0, 0);
            form->Summary()->verticalScrollBar()->setValue(sixth->y());
            QApplication::processEvents();
            const QPixmap again = area.screen()->grabWindow(0);
            (again.isNull() || again.width() < 10 ? area.grab() : again).save(QString::fromLocal8Bit(argv[2]) + QStringLiteral("-2.png"));
        }
    }
    return 0;
}
