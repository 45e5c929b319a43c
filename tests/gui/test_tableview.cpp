// SPDX-License-Identifier: GPL-3.0-or-later
// What people do in the table view beyond looking: sort by a heading, filter, find, copy, open a
// record as a form, and save the rows as shown as CSV or as an Excel workbook.

#include <QAction>
#include <QCollator>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <numeric>
#include <string>

#include "fakeplatform.h"
#include "guitest.h"
#include "findchild.h"
#include "app/displayform.h"
#include "app/mainmodule.h"
#include "app/recordform.h"
#include "app/tableorder.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

bool Loaded(Displayform& form, const std::string& path)
{
    QSignalSpy ended(&form, &Displayform::tableLoaded);
    form.ShowExtractTable(path);
    return ended.wait(30000) && ended.at(0).at(0).toBool();
}

// Waits until every sort and filter run has been shown.
bool Settled(Displayform& form)
{
    for (int i = 0; i < 3000 && form.IsBusy(); ++i)
        QTest::qWait(10);
    return !form.IsBusy();
}

// The records shown, by their number in the file.
QList<int> Shown(const Displayform& form)
{
    QList<int> numbers;
    const ExtractTableModel* model = form.Model();
    for (int r = 0; r < model->rowCount(); ++r)
        numbers << model->headerData(r, Qt::Vertical).toInt();
    return numbers;
}

void ClickHeading(Displayform& form, int column)
{
    emit Child<QTableView>(form, "Thegrid")->horizontalHeader()->sectionClicked(column);
}

void Filter(Displayform& form, const QString& text)
{
    Child<QLineEdit>(form, "FilterBox")->setText(text);
}

// Numbers, dates in the locale's short format (M/d/yy here), text, and empty cells.
const std::string kMixed =
    "\"10\",\"1/2/26\",\"banana\"\r\n"
    "\"9\",\"12/31/99\",\"Apple\"\r\n"
    "\"\",\"3/4/05\",\"cherry\"\r\n"
    "\"100\",\"\",\"apple\"\r\n"
    "\"-1.5\",\"1/2/26\",\"Banana\"\r\n"
    "\"9\",\"7/1/69\",\"\"\r\n";

const std::string kLong(150, 'y');
// Values a grid cell does not show whole: longer than 100 bytes, over two lines, with quotes and
// a tab.
const std::string kWhole =
    "\"1\",\"" + kLong + "\",\"two\r\nlines\"\r\n"
    "\"2\",\"say \"hi\" now\",\"tab\there\"\r\n"
    "\"3\",\"caf\xC3\xA9\",\"<b>not bold</b>\"\r\n";

}  // namespace

class TableViewTest : public QObject {
    Q_OBJECT

    TempDir dir;
    Mainmodule state;
    FakePlatform platform;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        WriteFile(dir.file("mixed.txt"), kMixed);
        WriteFile(dir.file("mixed.hdr"), "No\nDate\nName\n");
        WriteFile(dir.file("whole.txt"), kWhole);
        WriteFile(dir.file("whole.hdr"), "No\nNote\nMore\n");
    }

    void headingClicksSortAscendingDescendingThenFileOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<int>>("ascending");
        QTest::addColumn<QList<int>>("descending");
        // Equal values keep file order both ways; empty cells come last both ways.
        QTest::newRow("numbers as numbers") << 0 << QList<int>{5, 2, 6, 1, 4, 3} << QList<int>{4, 1, 2, 6, 5, 3};
        QTest::newRow("short dates as dates") << 1 << QList<int>{6, 2, 3, 1, 5, 4} << QList<int>{1, 5, 3, 2, 6, 4};
        // Letter case does not order text: Apple and apple tie, and keep file order.
        QTest::newRow("text by collation") << 2 << QList<int>{2, 4, 1, 5, 3, 6} << QList<int>{3, 1, 5, 2, 4, 6};
    }
    void headingClicksSortAscendingDescendingThenFileOrder()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, ascending);
        QFETCH(QList<int>, descending);
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        ClickHeading(form, column);
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), ascending);
        ClickHeading(form, column);
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), descending);
        ClickHeading(form, column);
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{1, 2, 3, 4, 5, 6}));
        // The cells follow their records.
        ClickHeading(form, 2);
        QVERIFY(Settled(form));
        QCOMPARE(form.Model()->CellText(0, 0), QStringLiteral("9"));  // Apple's record
    }

    void textSortsAsTheLocalesCollatorOrdersItCaseAside()
    {
        // Values that tie on long beginnings (their collation keys agree far past the first
        // sixteen bytes), in both cases, with accents and repeats, against QCollator itself.
        QRandomGenerator random(20261216);
        const QString beginnings[] = {QStringLiteral(""), QStringLiteral("Order 000"), QStringLiteral("A beginning shared by many values, far longer than sixteen key bytes ")};
        const QString letters = QStringLiteral("aAbBeE\u00E9\u00C9 -09z");
        std::string extract;
        QStringList values;
        for (int i = 0; i < 3000; ++i) {
            QString value = beginnings[random.bounded(3)];
            const int length = random.bounded(1, 6);
            for (int n = 0; n < length; ++n)
                value += letters[random.bounded(static_cast<int>(letters.size()))];
            values << value;
            QString quoted = value;
            extract += "\"" + quoted.toStdString() + "\"\r\n";
        }
        WriteFile(dir.file("collate.txt"), extract);
        ExtractTable table;
        QVERIFY(ReadExtractFile(dir.file("collate.txt"), table).ok());

        QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::uint32_t> expected(values.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
            // Values that are numbers alone sort before the text.
            bool numberA = false, numberB = false;
            const double x = values[static_cast<int>(a)].trimmed().toDouble(&numberA);
            const double y = values[static_cast<int>(b)].trimmed().toDouble(&numberB);
            if (numberA != numberB)
                return numberA;
            if (numberA)
                return x < y;
            return collator.compare(values[static_cast<int>(a)].trimmed(), values[static_cast<int>(b)].trimmed()) < 0;
        });
        const std::atomic<bool> never{false};
        const RowList sorted = SortedRows(table, table.rowCount(), 0, false, never);
        std::vector<std::uint32_t> textOnly, expectedTextOnly;
        for (const std::uint32_t r : sorted)
            if (!values[static_cast<int>(r)].trimmed().isEmpty())
                textOnly.push_back(r);
        for (const std::uint32_t r : expected)
            if (!values[static_cast<int>(r)].trimmed().isEmpty())
                expectedTextOnly.push_back(r);
        QCOMPARE(textOnly.size(), expectedTextOnly.size());
        for (std::size_t i = 0; i < textOnly.size(); ++i)
            QVERIFY2(textOnly[i] == expectedTextOnly[i],
                     qPrintable(QStringLiteral("at %1: %2 before %3").arg(i).arg(values[static_cast<int>(textOnly[i])], values[static_cast<int>(expectedTextOnly[i])])));
    }

    void filterKeepsMatchingRecordsAndCountsThem_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<QString>("count");
        QTest::newRow("any field, any case") << "AN" << QList<int>{1, 5} << "2 of 6 records";
        QTest::newRow("one column by heading") << "name:app" << QList<int>{2, 4} << "2 of 6 records";
        QTest::newRow("heading in any case, spaces") << " NO : 9" << QList<int>{2, 6} << "2 of 6 records";
        QTest::newRow("no such heading: the whole text") << "12/31/99" << QList<int>{2} << "1 of 6 records";
        QTest::newRow("nothing") << "zebra" << QList<int>{} << "0 of 6 records";
        QTest::newRow("cleared") << "" << QList<int>{1, 2, 3, 4, 5, 6} << "6 records";
    }
    void filterKeepsMatchingRecordsAndCountsThem()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, kept);
        QFETCH(QString, count);
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        Filter(form, typed);
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), kept);
        QCOMPARE(Child<QLabel>(form, "FilterCount")->text(), count);
    }

    void typingNarrowsAndWidensAndKeepsTheSortOrder()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        ClickHeading(form, 0);
        QVERIFY(Settled(form));
        // Key by key, each run replacing the one before.
        QTest::keyClicks(Child<QLineEdit>(form, "FilterBox"), QStringLiteral("ban"));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{5, 1}));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(Child<QLineEdit>(form, "FilterBox"), Qt::Key_Backspace);
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{5, 2, 6, 1, 4, 3}));
        QCOMPARE(Child<QLabel>(form, "FilterCount")->text(), QStringLiteral("6 records"));
        QTest::keyClicks(Child<QLineEdit>(form, "FilterBox"), QStringLiteral("9"));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{2, 6}));  // 9 and 12/31/99
    }

    void filterAndFindFoldTheCaseOfLettersBeyondAscii()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        Filter(form, QStringLiteral("CAF\u00C9"));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{3}));
        Filter(form, QString());
        QVERIFY(Settled(form));
        platform.inputAnswers = {QStringLiteral("\u00C9")};
        QVERIFY(Trigger(form, "mnuFind"));
        QCOMPARE(Child<QTableView>(form, "Thegrid")->currentIndex(), form.Model()->index(2, 1));
    }

    void theFilterHoldsForTheNextFileShown()
    {
        Displayform form(state, platform);
        Filter(form, QStringLiteral("cherry"));
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{3}));
        QCOMPARE(Child<QLabel>(form, "FilterCount")->text(), QStringLiteral("1 of 6 records"));
    }

    void copyGivesTheSelectedCellsWholeAsTabSeparatedTextUnderTheirHeadings()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        auto* grid = Child<QTableView>(form, "Thegrid");
        QItemSelectionModel* selection = grid->selectionModel();
        const ExtractTableModel* model = form.Model();
        selection->select(QItemSelection(model->index(0, 1), model->index(1, 2)), QItemSelectionModel::Select);
        selection->select(model->index(2, 1), QItemSelectionModel::Select);
        QVERIFY(Trigger(form, "mnuCopy"));
        QCOMPARE(platform.clipboard, QString::fromStdString("Note\tMore\n" + kLong +
                                                            "\t\"two\nlines\"\n"
                                                            "\"say \"\"hi\"\" now\"\t\"tab\there\"\n"
                                                            "caf\xC3\xA9\t\n"));
    }

    void enterOpensTheWholeRecordAsAFormAndPriorNextFollowTheTable()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        ClickHeading(form, 0);
        ClickHeading(form, 0);  // descending: 3, 2, 1
        QVERIFY(Settled(form));
        auto* grid = Child<QTableView>(form, "Thegrid");
        grid->setCurrentIndex(form.Model()->index(1, 0));
        QTest::keyClick(grid, Qt::Key_Return);
        auto* record = form.findChild<Recordform*>(QStringLiteral("Recordform"));
        QVERIFY(record);
        QVERIFY(record->isVisible());
        QCOMPARE(record->windowTitle(), QStringLiteral("Record 2 of 3"));
        QCOMPARE(Child<QLabel>(record, "Heading1")->text(), QStringLiteral("Note"));
        QCOMPARE(Child<QTextEdit>(record, "Value1")->toPlainText(), QStringLiteral("say \"hi\" now"));

        QTest::mouseClick(Child<QPushButton>(record, "NextButton"), Qt::LeftButton);
        QCOMPARE(record->windowTitle(), QStringLiteral("Record 1 of 3"));
        QCOMPARE(Child<QTextEdit>(record, "Value1")->toPlainText(), QString::fromStdString(kLong));  // not cut to 100
        {
            // 150 letters without a space still wrap at the form's width.
            record->resize(300, record->height());
            auto* value = Child<QTextEdit>(record, "Value1");
            QTRY_VERIFY(value->width() < value->fontMetrics().horizontalAdvance(QString::fromStdString(kLong)));
            QTRY_VERIFY(value->height() >= 2 * value->fontMetrics().lineSpacing());
        }
        QCOMPARE(Child<QTextEdit>(record, "Value2")->toPlainText(), QStringLiteral("two\nlines"));
        QVERIFY(!Child<QPushButton>(record, "NextButton")->isEnabled());
        QCOMPARE(grid->currentIndex().row(), 2);  // the grid follows

        QTest::mouseClick(Child<QPushButton>(record, "PriorButton"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(record, "PriorButton"), Qt::LeftButton);
        QCOMPARE(record->windowTitle(), QStringLiteral("Record 3 of 3"));
        QCOMPARE(Child<QTextEdit>(record, "Value2")->toPlainText(), QStringLiteral("<b>not bold</b>"));
        QVERIFY(!Child<QPushButton>(record, "PriorButton")->isEnabled());
    }

    void findMovesToTheNextCellHoldingTheTextAndF3Repeats()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        auto* grid = Child<QTableView>(form, "Thegrid");
        platform.inputAnswers = {QStringLiteral("BAN")};
        QVERIFY(Trigger(form, "mnuFind"));
        QCOMPARE(grid->currentIndex(), form.Model()->index(0, 2));
        QVERIFY(Trigger(form, "mnuFindNext"));
        QCOMPARE(grid->currentIndex(), form.Model()->index(4, 2));
        QVERIFY(Trigger(form, "mnuFindNext"));  // round to the start
        QCOMPARE(grid->currentIndex(), form.Model()->index(0, 2));

        platform.boxes.clear();
        platform.inputAnswers = {QStringLiteral("zebra")};
        QVERIFY(Trigger(form, "mnuFind"));
        QCOMPARE(grid->currentIndex(), form.Model()->index(0, 2));
        QCOMPARE(platform.boxes.size(), std::size_t(1));
        QCOMPARE(platform.boxes[0].text, QStringLiteral("Cannot find \"zebra\"."));
    }

    void saveAsCsvWritesTheRowsAsSortedAndFilteredWhole()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        ClickHeading(form, 0);
        ClickHeading(form, 0);
        Filter(form, QStringLiteral("o"));  // in every record
        QVERIFY(Settled(form));
        const QList<int> shown = Shown(form);
        platform.saveAnswers = {QString::fromStdString(dir.file("out"))};
        QVERIFY(Trigger(form, "mnuSaveCsv"));
        QVERIFY(!Child<QAction>(form, "mnuSaveExcel")->isEnabled());  // one save at a time, on a worker
        QVERIFY(Settled(form));
        QVERIFY(Child<QAction>(form, "mnuSaveExcel")->isEnabled());
        QCOMPARE(platform.saves.back().Filter, QStringLiteral("CSV files (*.csv)|*.csv"));
        QCOMPARE(platform.saves.back().FileName, QStringLiteral("whole.csv"));  // the name offered
        std::string expected = "No,Note,More\r\n";
        const std::string lines[] = {"1," + kLong + ",\"two\r\nlines\"\r\n",
                                     "2,\"say \"\"hi\"\" now\",tab\there\r\n",
                                     "3,caf\xC3\xA9,<b>not bold</b>\r\n"};
        for (const int n : shown)
            expected += lines[n - 1];
        QCOMPARE(QString::fromStdString(ReadFile(dir.file("out.csv"))), QString::fromStdString(expected));
        QCOMPARE(shown, (QList<int>{3, 2, 1}));
    }

    // CSV keeps values whole unless the Save dialog's check box asks for a spreadsheet's guard.
    void saveAsCsvGuardsFormulasOnlyWhenAsked()
    {
        WriteFile(dir.file("formulas.txt"), "\"=HYPERLINK(A1)\",\"+cmd|' /C calc'!A0\",\"-5\",\"plain\"\r\n");
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("formulas.txt")));
        for (const bool guard : {false, true}) {
            platform.saveAnswers = {QString::fromStdString(dir.file(guard ? "guarded.csv" : "whole.csv"))};
            platform.saveOptionAnswers = {guard};
            QVERIFY(Trigger(form, "mnuSaveCsv"));
            QVERIFY(Settled(form));
            QVERIFY(platform.saves.back().Option.startsWith(QStringLiteral("Guard formulas")));
        }
        const std::string heading = "Field 1,Field 2,Field 3,Field 4\r\n";
        QCOMPARE(QString::fromStdString(ReadFile(dir.file("whole.csv"))), QString::fromStdString(
                 heading + "=HYPERLINK(A1),+cmd|' /C calc'!A0,-5,plain\r\n"));
        QCOMPARE(ReadFile(dir.file("guarded.csv")),
                 heading + "'=HYPERLINK(A1),'+cmd|' /C calc'!A0,'-5,plain\r\n");
        platform.saveAnswers = {QString::fromStdString(dir.file("book.xlsx"))};
        QVERIFY(Trigger(form, "mnuSaveExcel"));
        QVERIFY(Settled(form));
        QVERIFY(platform.saves.back().Option.isEmpty());  // a workbook holds text cells: nothing to guard
    }

    void saveAsExcelWritesAWorkbookOfTheRowsShown()
    {
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        Filter(form, QStringLiteral("More:e"));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), (QList<int>{1, 2}));
        const QString path = QString::fromStdString(dir.file("out.xlsx"));
        platform.saveAnswers = {path};
        QVERIFY(Trigger(form, "mnuSaveExcel"));
        QVERIFY(Settled(form));
        QProcess reader;
        reader.start(QStringLiteral("python3"), {QStringLiteral(KESTRUNE_XLSX_CELLS), path});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonObject sheet = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        const QJsonArray rows = sheet[QLatin1String("rows")].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray(), (QJsonArray{QStringLiteral("No"), QStringLiteral("Note"), QStringLiteral("More")}));
        QCOMPARE(rows[1].toArray(), (QJsonArray{QStringLiteral("1"), QString::fromStdString(kLong), QStringLiteral("two\nlines")}));
        QCOMPARE(rows[2].toArray(), (QJsonArray{QStringLiteral("2"), QStringLiteral("say \"hi\" now"), QStringLiteral("tab\there")}));
        QCOMPARE(sheet[QLatin1String("bold")].toArray(), (QJsonArray{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("C1")}));
        QCOMPARE(sheet[QLatin1String("frozen")].toString(), QStringLiteral("A2"));
    }

    void theTableMenuStandsInTheMenuBarWhileTheTableIsActive()
    {
        GuiFixture gui;
        gui.main->show();
        gui.main->ShowExtractTable(QString::fromStdString(dir.file("mixed.txt")));
        QSignalSpy ended(gui.main->TableWindow(), &Displayform::tableLoaded);
        QVERIFY(ended.wait(30000));
        QStringList titles;
        for (QAction* menu : gui.main->menuBar()->actions())
            titles << menu->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Table"), QStringLiteral("&Help")}));
        QStringList items;
        for (QAction* item : gui.main->TableWindow()->Menu()->actions())
            if (!item->isSeparator())
                items << item->text() + QChar(u' ') + item->shortcut().toString();
        QCOMPARE(items, (QStringList{QStringLiteral("&Copy Ctrl+C"), QStringLiteral("&Find... Ctrl+F"), QStringLiteral("Find &Next F3"), QStringLiteral("Show &Record "),
                                     QStringLiteral("Save As C&SV... "), QStringLiteral("Save As &Excel... "), QStringLiteral("Save Summary as &PDF... ")}));
    }

    void aFileChangedSinceItWasShownIsSaidNotCopied()
    {
        const std::string path = dir.file("changing.txt");
        WriteFile(path, kWhole);
        Displayform form(state, platform);
        QVERIFY(Loaded(form, path));
        WriteFile(path + ".new", "\"other\"\r\n");
        QCOMPARE(std::rename((path + ".new").c_str(), path.c_str()), 0);
        platform.boxes.clear();
        platform.clipboard = QStringLiteral("before");
        Child<QTableView>(form, "Thegrid")->setCurrentIndex(form.Model()->index(0, 0));
        QVERIFY(Trigger(form, "mnuCopy"));
        QCOMPARE(platform.clipboard, QStringLiteral("before"));
        QCOMPARE(platform.boxes.size(), std::size_t(1));
        QCOMPARE(platform.boxes[0].text, QStringLiteral("the extract file has changed since it was shown; show it again"));

        platform.saveAnswers = {QString::fromStdString(dir.file("changed.csv"))};
        QVERIFY(Trigger(form, "mnuSaveCsv"));
        QVERIFY(Settled(form));
        QVERIFY(!FileExists(dir.file("changed.csv")));
        QCOMPARE(platform.boxes.size(), std::size_t(2));
    }

    void aFilterGoesWithTheColumnsItWasTypedFor()
    {
        Displayform form(state, platform);
        QSignalSpy said(&form, &Displayform::statusMessage);
        QVERIFY(Loaded(form, dir.file("mixed.txt")));
        Filter(form, QStringLiteral("Name:apple"));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), QList<int>({2, 4}));
        // Another file with the same headings keeps it, and says so.
        WriteFile(dir.file("same.txt"), "\"1\",\"1/2/26\",\"apple pie\"\r\n\"2\",\"1/3/26\",\"pear\"\r\n");
        WriteFile(dir.file("same.hdr"), "No\nDate\nName\n");
        QVERIFY(Loaded(form, dir.file("same.txt")));
        QVERIFY(Settled(form));
        QCOMPARE(Shown(form), QList<int>({1}));
        QCOMPARE(said.takeLast().at(0).toString(), QStringLiteral("The filter \"Name:apple\" is kept: this file has the same columns."));
        // One with other headings clears it, and says so: every record shows.
        QVERIFY(Loaded(form, dir.file("whole.txt")));
        QVERIFY(Settled(form));
        QCOMPARE(Child<QLineEdit>(form, "FilterBox")->text(), QString());
        QCOMPARE(Shown(form), QList<int>({1, 2, 3}));
        QCOMPARE(said.takeLast().at(0).toString(),
                 QStringLiteral("The filter \"Name:apple\" was cleared: this file has other columns."));
    }
};

QTEST_MAIN(TableViewTest)
#include "test_tableview.moc"
