// SPDX-License-Identifier: GPL-3.0-or-later
// The table window's Summary tab: the figures of a small table counted by hand (merged choices,
// empty cells, dates, numbers with and without decimals), following the filter, the grid left as
// it was, and the summary saved as PDF and a chart as PNG.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "fakeplatform.h"
#include "findchild.h"
#include "app/displayform.h"
#include "app/mainmodule.h"
#include "app/summaryview.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

constexpr const char* kResponses =
    "\"12/1/2026\",\"red ; blue\",\"M\",\"5\",\"10\",\"nice\"\r\n"
    "\"12/1/2026\",\"red\",\"L\",\"4\",\"12.5\",\"\"\r\n"
    "\"12/3/2026\",\"blue ; green\",\"M\",\"5\",\"7\",\"  \"\r\n"
    "\"12/15/2026\",\"red\",\"\",\"3\",\"0.5\",\"nice\"\r\n"
    "\"not a date\",\"\",\"S\",\"5\",\"20\",\"ok\"\r\n"
    "\"12/3/2026\"\r\n";

bool Loaded(Displayform& form, const std::string& path)
{
    QSignalSpy ended(&form, &Displayform::tableLoaded);
    form.ShowExtractTable(path);
    return ended.wait(30000) && ended.at(0).at(0).toBool();
}

// Waits for the summary of what is shown now.
bool Summarised(Displayform& form, const std::function<void()>& action)
{
    QSignalSpy shown(&form, &Displayform::summaryShown);
    action();
    return shown.wait(30000);
}

QString Text(const Displayform& form, const QString& name)
{
    return Child<QLabel>(form, name)->text();
}

const ChartData& Chart(const Displayform& form, const QString& name)
{
    return Child<SummaryChart>(form, name)->Data();
}

std::vector<std::size_t> Counts(std::initializer_list<std::size_t> counts)
{
    return counts;
}

}  // namespace

class SummaryTabTest : public QObject {
    Q_OBJECT

    TempDir dir;
    Mainmodule state;
    FakePlatform platform;
    QMdiArea area;
    Displayform* form = nullptr;

private slots:
    void init()
    {
        area.resize(1000, 900);
        form = new Displayform(state, platform);
        area.addSubWindow(form)->show();
        form->RunOpeningSteps();
        area.show();
        WriteFile(dir.file("responses.txt"), kResponses);
        WriteFile(dir.file("responses.hdr"), "Date\nColour\nSize\nRating\nPrice\nComment\n");
        QVERIFY(Loaded(*form, dir.file("responses.txt")));
    }
    void cleanup()
    {
        area.closeAllSubWindows();
        QTest::qWait(0);
    }

    void theTabShowsTheFiguresCountedByHand()
    {
        auto* grid = Child<QTableView>(*form, "Thegrid");
        auto* tabs = Child<QTabBar>(*form, "ViewTabs");
        QCOMPARE(tabs->count(), 2);
        QVERIFY(grid->isVisible());
        QVERIFY(Summarised(*form, [&] { tabs->setCurrentIndex(1); }));
        auto* view = Child<SummaryView>(*form, "SummaryView");
        QVERIFY(view->isVisible());
        QVERIFY(!grid->isVisible());
        QCOMPARE(view->geometry(), grid->geometry());

        QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("6 responses"));
        QVERIFY(Text(*form, QStringLiteral("SummaryTimeFigures")).contains(QStringLiteral("Dates from the column \"Date\"")));
        QVERIFY(Text(*form, QStringLiteral("SummaryTimeFigures")).contains(QStringLiteral("1 response without a date that can be read.")));
        // A bar a day from the 1st to the 15th, the days without responses at 0.
        const ChartData& perDay = Chart(*form, QStringLiteral("SummaryTimeChart0"));
        QCOMPARE(perDay.title, QStringLiteral("Responses per day"));
        QCOMPARE(perDay.counts.size(), std::size_t(15));
        QCOMPARE(perDay.counts[0], std::size_t(2));
        QCOMPARE(perDay.counts[1], std::size_t(0));
        QCOMPARE(perDay.counts[2], std::size_t(2));
        QCOMPARE(perDay.counts[14], std::size_t(1));
        QCOMPARE(perDay.labels.front(), QStringLiteral("1 Dec"));

        // Merged choices once each; an empty cell is not filled; shares are of those who filled it.
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn1")), QStringLiteral("Colour"));
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn1Figures")), QStringLiteral("Filled by 4 of 6 responses (66.7%); 3 distinct answers."));
        const ChartData& colour = Chart(*form, QStringLiteral("SummaryColumn1Chart0"));
        QCOMPARE(colour.kind, ChartData::Kind::Bars);
        QCOMPARE(colour.labels, (QStringList{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("green")}));
        QCOMPARE(colour.counts, Counts({3, 2, 1}));
        QCOMPARE(colour.total, std::size_t(4));

        // Whole numbers: figures, the answers and a bar per value.
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn3Figures")),
                 QStringLiteral("Filled by 5 of 6 responses (83.3%); 3 distinct answers.\n"
                                "5 numbers: minimum 3, maximum 5, mean 4.4, median 5."));
        QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn3Chart0")).labels, (QStringList{QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("4")}));
        const ChartData& ratings = Chart(*form, QStringLiteral("SummaryColumn3Chart1"));
        QCOMPARE(ratings.kind, ChartData::Kind::Columns);
        QCOMPARE(ratings.labels, (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
        QCOMPARE(ratings.counts, Counts({1, 1, 3}));

        // Numbers with decimals: no answer given twice, so no chart of answers; bins of width 2.
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn4Figures")),
                 QStringLiteral("Filled by 5 of 6 responses (83.3%); 5 distinct answers.\n"
                                "5 numbers: minimum 0.5, maximum 20, mean 10, median 10.\n"
                                "Every answer differs."));
        const ChartData& prices = Chart(*form, QStringLiteral("SummaryColumn4Chart0"));
        QCOMPARE(prices.kind, ChartData::Kind::Columns);
        QCOMPARE(prices.labels.size(), 10);
        QCOMPARE(prices.labels.front(), QStringLiteral("0\u20132"));
        QVERIFY(!form->findChild<SummaryChart*>(QStringLiteral("SummaryColumn4Chart1")));

        // Blank cells are not filled.
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn5Figures")), QStringLiteral("Filled by 3 of 6 responses (50.0%); 2 distinct answers."));
        QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn5Chart0")).counts, Counts({2, 1}));

        // Find shows the cell it finds: in the grid.
        platform.inputAnswers.push_back(QStringLiteral("green"));
        Child<QAction>(*form, "mnuFind")->trigger();
        QVERIFY(grid->isVisible());
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(grid->currentIndex().row(), 2);
    }

    void theSummaryFollowsTheFilter()
    {
        auto* tabs = Child<QTabBar>(*form, "ViewTabs");
        QVERIFY(Summarised(*form, [&] { tabs->setCurrentIndex(1); }));
        QVERIFY(Summarised(*form, [&] { Child<QLineEdit>(*form, "FilterBox")->setText(QStringLiteral("red")); }));
        QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("3 of 6 responses, filter: red"));
        QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn1Chart0")).labels, (QStringList{QStringLiteral("red"), QStringLiteral("blue")}));
        QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn1Chart0")).counts, Counts({3, 1}));
        QVERIFY(Text(*form, QStringLiteral("SummaryColumn3Figures")).contains(QStringLiteral("minimum 3, maximum 5, mean 4, median 4.")));
        QCOMPARE(form->Model()->rowCount(), 3);
        // Cleared: the figures of every row again, kept from before, at once.
        {
            QSignalSpy again(form, &Displayform::summaryShown);
            Child<QLineEdit>(*form, "FilterBox")->clear();
            QCOMPARE(again.count(), 1);
            QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("6 responses"));
            QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn1Chart0")).counts, Counts({3, 2, 1}));
        }
        QVERIFY(Summarised(*form, [&] { Child<QLineEdit>(*form, "FilterBox")->setText(QStringLiteral("red")); }));

        // Not computed while the grid is shown; the tab brings it up to date.
        QSignalSpy shown(form, &Displayform::summaryShown);
        tabs->setCurrentIndex(0);
        QSignalSpy rows(form, &Displayform::rowsShown);
        Child<QLineEdit>(*form, "FilterBox")->setText(QStringLiteral("Colour:green"));
        QVERIFY(rows.wait(30000));
        QCOMPARE(shown.count(), 0);
        QVERIFY(Summarised(*form, [&] { tabs->setCurrentIndex(1); }));
        QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("1 of 6 responses, filter: Colour:green"));
        // A sort changes no figure: nothing is computed again.
        tabs->setCurrentIndex(0);
        emit Child<QTableView>(*form, "Thegrid")->horizontalHeader()->sectionClicked(1);
        QVERIFY(rows.wait(30000));
        tabs->setCurrentIndex(1);
        QVERIFY(!form->IsSummarising());
        QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("1 of 6 responses, filter: Colour:green"));
    }

    void anotherFileIsSummarisedAndOneWithoutDatesSaysSo()
    {
        auto* tabs = Child<QTabBar>(*form, "ViewTabs");
        QVERIFY(Summarised(*form, [&] { tabs->setCurrentIndex(1); }));
        WriteFile(dir.file("plain.txt"), "\"a\",\"1.5\"\r\n\"a\",\"2\"\r\n\"b\",\"\"\r\n");
        QVERIFY(Summarised(*form, [&] { QVERIFY(Loaded(*form, dir.file("plain.txt"))); }));
        QCOMPARE(Text(*form, QStringLiteral("SummaryTime")), QStringLiteral("3 responses"));
        QCOMPARE(Text(*form, QStringLiteral("SummaryTimeFigures")),
                 QStringLiteral("No dates: no column is headed Date or Received, and none holds dates."));
        QVERIFY(!form->findChild<SummaryChart*>(QStringLiteral("SummaryTimeChart0")));
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn0")), QStringLiteral("Field 1"));
        QCOMPARE(Chart(*form, QStringLiteral("SummaryColumn0Chart0")).counts, Counts({2, 1}));
        QCOMPARE(Text(*form, QStringLiteral("SummaryColumn1Figures")),
                 QStringLiteral("Filled by 2 of 3 responses (66.7%); 2 distinct answers.\n"
                                "2 numbers: minimum 1.5, maximum 2, mean 1.75, median 1.75.\n"
                                "Every answer differs."));

        // An empty file: nothing to summarise, said.
        WriteFile(dir.file("empty.txt"), "");
        QVERIFY(Summarised(*form, [&] { form->ShowExtractTable(dir.file("empty.txt")); }));
        QCOMPARE(Text(*form, QStringLiteral("SummaryTimeFigures")), QStringLiteral("No responses to summarise."));
    }

    void saveAsPdfAndAChartAsPng()
    {
        // Saved before the tab was ever opened: computed first, then written.
        const QString pdf = QString::fromStdString(dir.file("summary.pdf"));
        platform.saveAnswers.push_back(pdf);
        QSignalSpy status(form, &Displayform::statusMessage);
        QVERIFY(Summarised(*form, [&] { Child<QAction>(*form, "mnuSaveSummaryPdf")->trigger(); }));
        QCOMPARE(platform.saves.back().Filter, QStringLiteral("PDF files (*.pdf)|*.pdf"));
        QCOMPARE(platform.saves.back().FileName, QStringLiteral("responses summary.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        QVERIFY(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page ") + bytes.count("/Type /Page>") >= 1);
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Saved ") + pdf);

        // A folder that is not there: said, nothing claimed.
        platform.saveAnswers.push_back(QString::fromStdString(dir.file("no/such/folder/s.pdf")));
        Child<QAction>(*form, "mnuSaveSummaryPdf")->trigger();
        QVERIFY(!platform.boxes.empty());
        QVERIFY(platform.boxes.back().text.startsWith(QStringLiteral("Cannot save ")));

        // Right-click a chart, Save Chart as PNG.
        auto* chart = Child<SummaryChart>(*form, "SummaryColumn1Chart0");
        const QString png = QString::fromStdString(dir.file("colour"));  // the suffix is added
        platform.saveAnswers.push_back(png);
        QTimer::singleShot(50, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QCOMPARE(menu->actions().front()->text(), QStringLiteral("Save Chart as &PNG..."));
                menu->setActiveAction(menu->actions().front());
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), chart->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(chart, &click);
        QCOMPARE(platform.saves.back().Filter, QStringLiteral("PNG images (*.png)|*.png"));
        // Proposed beside the table's file, named after it and the column.
        QCOMPARE(platform.saves.back().FileName, QStringLiteral("responses - Colour.png"));
        QCOMPARE(QDir(platform.saves.back().InitDir), QDir(QString::fromStdString(dir.path())));
        QImage image(png + QStringLiteral(".png"));
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), chart->width() * 2);
        // The chart under its title lines (file and column, what was summarised).
        QVERIFY(image.height() >= (chart->height() + 2 * chart->fontMetrics().height()) * 2);

        // From the keyboard: Tab reaches a chart, and the Menu key offers to save it.
        auto* time = Child<SummaryChart>(*form, "SummaryTimeChart0");
        QCOMPARE(time->focusPolicy(), Qt::StrongFocus);
        time->setFocus();
        platform.saveAnswers.push_back(QString::fromStdString(dir.file("time.png")));
        QTimer::singleShot(50, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->setActiveAction(menu->actions().front());
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0));
        QApplication::sendEvent(time, &key);
        QCOMPARE(platform.saves.back().FileName, QStringLiteral("responses - responses over time.png"));
        QVERIFY(!QImage(QString::fromStdString(dir.file("time.png"))).isNull());
    }
};

QTEST_MAIN(SummaryTabTest)
#include "test_summarytab.moc"
