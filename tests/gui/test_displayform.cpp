// SPDX-License-Identifier: GPL-3.0-or-later
// The table view driven directly: layout, headings, caption, cells, column widths, failures, and
// what the user may do while a big file loads.

#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QJsonDocument>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "fakeplatform.h"
#include "findchild.h"
#include "app/displayform.h"
#include "app/mainmodule.h"
#include "app/twips.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::test;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

// Shows the file in the window and waits for its read to end; returns the outcome.
bool Loaded(Displayform& form, const std::string& path)
{
    QSignalSpy ended(&form, &Displayform::tableLoaded);
    form.ShowExtractTable(path);
    if (!ended.wait(30000))
        return false;
    return ended.at(0).at(0).toBool();
}

using Grid = QList<QStringList>;

QStringList ShownHeadings(const Displayform& form)
{
    QStringList out;
    const ExtractTableModel* model = form.Model();
    for (int k = 0; k < model->columnCount(); ++k)
        out << model->headerData(k, Qt::Horizontal).toString();
    return out;
}

Grid Cells(const Displayform& form)
{
    Grid out;
    const ExtractTableModel* model = form.Model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int k = 0; k < model->columnCount(); ++k)
            row << model->data(model->index(r, k)).toString();
        out << row;
    }
    return out;
}

// kestrune-cli table --json on the same file: the heading row, then the record rows.
Grid CliRows(const std::string& path)
{
    QProcess cli;
    cli.start(QStringLiteral(KESTRUNE_CLI), {QStringLiteral("table"), QStringLiteral("--json"), QFile::decodeName(path.c_str())});
    Grid out;
    if (!cli.waitForFinished(30000) || cli.exitCode() != 0)
        return out;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList row;
        for (const QJsonValue& v : QJsonDocument::fromJson(line).array())
            row << v.toString();
        out << row;
    }
    return out;
}

std::string BigExtract(int records)
{
    std::string bytes;
    for (int i = 1; i <= records; ++i)
        bytes += "\"" + std::to_string(i) + "\",\"Garden Chair\",\"Springfield\",\"red ; blue\"\r\n";
    return bytes;
}

}  // namespace

class DisplayformTest : public QObject {
    Q_OBJECT

    TempDir dir;
    Mainmodule state;
    FakePlatform platform;

private slots:
    void openingStepsLayOutTheWindowAndGrid()
    {
        QMdiArea area;
        area.resize(1000, 900);
        auto* form = new Displayform(state, platform);
        QMdiSubWindow* frame = area.addSubWindow(form);
        form->RunOpeningSteps();
        area.show();
        frame->show();

        const QSize screen = QGuiApplication::primaryScreen()->size();
        const int width = screen.width() - Twips(360);
        const int height = screen.height() - Twips(2700);
        QCOMPARE(frame->size(), QSize(width, height));
        QCOMPARE(frame->pos(), QPoint((screen.width() - width) / 2, Twips(36)));
        // The filter bar takes the grid's top; the grid keeps its left, width and bottom.
        const QRect bar = Child<QLineEdit>(form, "FilterBox")->geometry();
        QCOMPARE(bar.topLeft(), QPoint(Twips(30), Twips(30)));
        const int gridTop = bar.bottom() + 1 + Twips(60);
        QCOMPARE(Child<QTableView>(form, "Thegrid")->geometry(),
                 QRect(Twips(30), gridTop, width - Twips(420), Twips(30) + height - Twips(600) - gridTop));
        QCOMPARE(Child<QLabel>(form, "FilterCount")->geometry().right(), Twips(30) + width - Twips(420) - 1);
        QCOMPARE(Child<QTableView>(form, "Thegrid")->font().pointSizeF(), 8.25);
        QCOMPARE(form->font().pointSizeF(), 8.25);
        QCOMPARE(Child<QTableView>(form, "Thegrid")->objectName(), QStringLiteral("Thegrid"));

        // The frame carries the caption.
        WriteFile(dir.file("export1.txt"), "\"a\"\r\n");
        QVERIFY(Loaded(*form, dir.file("export1.txt")));
        // The path as it is: on Linux an upper-cased one names another file.
        QCOMPARE(frame->windowTitle(), QStringLiteral("Display data ") + QString::fromStdString(dir.file("export1.txt")));
    }

    void showsHeadingsCaptionAndCellsAsTheCliDoes()
    {
        // The folder's dot does not count for the header file's name.
        QVERIFY(QDir().mkpath(QString::fromStdString(dir.file("my.dir"))));
        const std::string path = dir.file("my.dir/export1.txt");
        WriteFile(dir.file("my.dir/export1.hdr"), "Name\r\n\r\nNote, long\r\n");
        WriteFile(dir.file("my.hdr"), "Wrong\r\n");
        WriteFile(path, "\"Ann\",\"Springfield\",\"two\r\nlines\",4,\"" + std::string(250, 'x') + "\"\r\n"
                        "\"Gr\xC3\xBC\xC3\x9F" "e\",\"B\xFCrger\",\"\",,\"e\",\"sixth\"\r\n"
                        "\"short\"\r\n"
                        "\r\n\r\n");
        Displayform form(state, platform);
        form.RunOpeningSteps();
        QVERIFY(Loaded(form, path));

        QCOMPARE(form.windowTitle(), QStringLiteral("Display data ") + QString::fromStdString(path));
        QCOMPARE(state.ColumnHeadings[0], std::string("Name"));
        QCOMPARE(state.ColumnHeadings[1], std::string());
        QCOMPARE(state.ColumnHeadings[2], std::string("Note, long"));
        // The second record is the widest: its sixth field gets a column of its own.
        QCOMPARE(ShownHeadings(form), (QStringList{QStringLiteral("Name"), QStringLiteral("Field 2"), QStringLiteral("Note, long"), QStringLiteral("Field 4"), QStringLiteral("Field 5"), QStringLiteral("Field 6")}));
        const Grid expected = {
            {QStringLiteral("Ann"), QStringLiteral("Springfield"), QStringLiteral("two\r\nlines"), QStringLiteral("4"), QString(100, QChar(u'x')), QStringLiteral("")},
            {QStringLiteral("Gr\u00FC\u00DFe"), QStringLiteral("B\u00FCrger"), QStringLiteral(""), QStringLiteral(""), QStringLiteral("e"), QStringLiteral("sixth")},
            {QStringLiteral("short"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        };
        QCOMPARE(Cells(form), expected);
        // kestrune-cli table has the same six columns, and its JSON every value whole: only the
        // grid, which people read, cuts a value.
        Grid whole = Grid({ShownHeadings(form)}) + expected;
        whole[1][4] = QString(250, QChar(u'x'));
        QCOMPARE(CliRows(path), whole);
    }

    void headingsAreRefilledOnEveryCall()
    {
        std::string header;
        for (int i = 1; i <= 150; ++i)
            header += "H" + std::to_string(i) + "\n";
        WriteFile(dir.file("wide.hdr"), header);
        std::string record;
        for (int i = 1; i <= 102; ++i)
            record += std::string(i > 1 ? "," : "") + "\"" + std::to_string(i) + "\"";
        WriteFile(dir.file("wide.txt"), record + "\r\n");
        WriteFile(dir.file("plain.txt"), "\"a\",\"b\"\r\n");

        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("wide.txt")));
        const QStringList wide = ShownHeadings(form);
        QCOMPARE(wide.size(), 102);
        QCOMPARE(wide[99], QStringLiteral("H100"));
        QCOMPARE(wide[100], QStringLiteral("Field 101"));
        QCOMPARE(wide[101], QStringLiteral("Field 102"));

        // The same window, another file with no header file: nothing of the first survives.
        QVERIFY(Loaded(form, dir.file("plain.txt")));
        for (const std::string& heading : state.ColumnHeadings)
            QVERIFY(heading.empty());
        QCOMPARE(ShownHeadings(form), (QStringList{QStringLiteral("Field 1"), QStringLiteral("Field 2")}));
        QCOMPARE(Cells(form), (Grid{{QStringLiteral("a"), QStringLiteral("b")}}));
    }

    void columnWidthsComeFromTheFirstThreeRows()
    {
        const std::string medium = "Springfield Avenue";
        WriteFile(dir.file("widths.hdr"), "A heading far wider than any cell of its column\n");
        WriteFile(dir.file("widths.txt"), "\"a\",\"" + std::string(100, 'W') + "\",\"" + medium + "\",\"\"\r\n"
                                          "\"b\"\r\n"
                                          "\"c\"\r\n"
                                          "\"" + std::string(100, 'W') + "\",\"\",\"\",\"" + medium + "\"\r\n");
        Displayform form(state, platform);
        form.RunOpeningSteps();
        QVERIFY(Loaded(form, dir.file("widths.txt")));
        const QFontMetrics metrics(Child<QTableView>(form, "Thegrid")->font());
        QCOMPARE(Child<QTableView>(form, "Thegrid")->columnWidth(0), Twips(720));   // short: the minimum; the heading is not measured
        QCOMPARE(Child<QTableView>(form, "Thegrid")->columnWidth(1), Twips(2880));  // long: the maximum
        QCOMPARE(Child<QTableView>(form, "Thegrid")->columnWidth(2),
                 metrics.horizontalAdvance(QString::fromStdString(medium)) + Twips(240));
        QCOMPARE(Child<QTableView>(form, "Thegrid")->columnWidth(3), Twips(720));  // its only value lies in row 4
    }

    void failuresLeaveTheWindowInTheBack()
    {
        WriteFile(dir.file("quote.txt"), "\"a\",\"b\"\r\n\"c\",\"d\"\r\n\"e\",\"\r\n\"f\",\"g\"\r\n");
        WriteFile(dir.file("missing.hdr"), "Still read\n");
        WriteFile(dir.file("plain.txt"), "\"a\",\"b\"\r\n");
        Displayform form(state, platform);
        QVERIFY(Loaded(form, dir.file("plain.txt")));
        const QString caption = form.windowTitle();

        QVERIFY(!Loaded(form, dir.file("missing.txt")));
        QCOMPARE(form.windowTitle(), caption);  // the file never opened
        QCOMPARE(form.Model()->rowCount(), 0);
        QCOMPARE(state.ColumnHeadings[0], std::string("Still read"));

        // A record that ends in a lone opening quote: the rows before it stay.
        QVERIFY(!Loaded(form, dir.file("quote.txt")));
        QCOMPARE(form.windowTitle(), DisplayCaption(dir.file("quote.txt")));
        QCOMPARE(Cells(form), (Grid{{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}}));
    }

    void fileWithoutRecords()
    {
        const std::pair<const char*, std::string> files[] = {{"empty.txt", ""}, {"blank.txt", "\r\n\r\n"}};
        for (const auto& [name, bytes] : files) {
            WriteFile(dir.file(name), bytes);
            Displayform form(state, platform);
            QVERIFY(Loaded(form, dir.file(name)));
            QCOMPARE(form.Model()->rowCount(), 0);
            QCOMPARE(form.Model()->columnCount(), 0);
            QCOMPARE(form.windowTitle(), DisplayCaption(dir.file(name)));
        }
    }

    void staysResponsiveAndSurvivesBeingClosedWhileLoading()
    {
        constexpr int kRecords = 60000;
        const std::string big = dir.file("big.txt");
        WriteFile(big, BigExtract(kRecords));

        // The command returns at once; events run while the file is read on a worker.
        {
            Displayform form(state, platform);
            QSignalSpy ended(&form, &Displayform::tableLoaded);
            form.ShowExtractTable(big);
            QVERIFY(form.IsLoading());
            bool eventsRan = false;
            QTimer::singleShot(0, &form, [&] { eventsRan = true; });
            QVERIFY(ended.wait(30000));
            QVERIFY(eventsRan);
            QCOMPARE(ended.at(0).at(0).toBool(), true);
            QCOMPARE(form.Model()->rowCount(), kRecords);
            QVERIFY(!form.IsLoading());
        }

        // Deleted outright while its file is read: nothing reaches the gone window.
        {
            auto* form = new Displayform(state, platform);
            form->ShowExtractTable(big);
            delete form;
            QTest::qWait(200);
        }

        // Closed by the user in the main window's area.
        {
            QMdiArea area;
            auto* window = new Displayform(state, platform);
            QMdiSubWindow* frame = area.addSubWindow(window);
            frame->setAttribute(Qt::WA_DeleteOnClose);
            window->RunOpeningSteps();
            area.show();
            QPointer<Displayform> form(window);
            form->ShowExtractTable(big);
            frame->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(form.isNull());
            QTest::qWait(200);
        }
    }

    void aSecondFileReplacesOneStillLoading()
    {
        const std::string big = dir.file("big.txt");
        WriteFile(big, BigExtract(60000));
        WriteFile(dir.file("small.txt"), "\"x\",\"y\"\r\n");
        Displayform form(state, platform);
        QSignalSpy ended(&form, &Displayform::tableLoaded);
        form.ShowExtractTable(big);
        form.ShowExtractTable(dir.file("small.txt"));
        QVERIFY(ended.wait(30000));
        QTest::qWait(300);  // the dropped read of big.txt reports nothing
        QCOMPARE(ended.count(), 1);
        QCOMPARE(form.windowTitle(), DisplayCaption(dir.file("small.txt")));
        QCOMPARE(Cells(form), (Grid{{QStringLiteral("x"), QStringLiteral("y")}}));
        QVERIFY(!form.IsLoading());
    }
};

QTEST_MAIN(DisplayformTest)
#include "test_displayform.moc"
