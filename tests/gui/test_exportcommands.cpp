// Export files, Reverse Field Sequence, Delete, Save As and Append in the parse window.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableView>
#include <QtTest>

#include "guitest.h"
#include "app/displayform.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

QStringList Captions(const std::vector<QAction*>& items)
{
    QStringList captions;
    for (const QAction* item : items)
        captions << item->text();
    return captions;
}

// The parse window after parsing the given response, loaded as if from /mail/resp7.txt.
Singledisplay& Parsed(GuiFixture& f, const std::string& response)
{
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes(response);
    w.SetFilebox("/mail/resp7.txt");
    w.SelectAll();
    f.main->ParseResponse();
    return w;
}

}  // namespace

class ExportCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void exportMenusFromTheConfiguration();
    void moreThanThreeExportFiles();
    void exportAppendsTheRecord();
    void reverseFieldSequence();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void saveAsNeverReplacesAFile();
    void saveAsAddsTxt_data();
    void saveAsAddsTxt();
    void fileMenuEnabling();
    void openingExtractFiles();
};

void ExportCommandsTest::exportMenusFromTheConfiguration()
{
    GuiFixture f("[Settings]\r\nExportFiles=  a.txt , b.txt\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(Captions(NumberedActions(w, "mnuexp")), (QStringList{"a.txt", "b.txt", "Export&3"}));
    QCOMPARE(Captions(NumberedActions(w, "mnuKillFile")), (QStringList{"a.txt", "b.txt", "Delete Export&3 File"}));
    QCOMPARE(Child<QAction>(w, "mnuexp0")->shortcut(), QKeySequence(Qt::Key_F8));

    // The item that kept its design caption exports to a file of that name, ampersand included.
    QVERIFY(Trigger(w, "mnuexp2"));
    QCOMPARE(ReadFile(f.home.file("Export&3")), std::string("\r\n"));  // before any parse: an empty line
    QCOMPARE(w.Caption(), QStringLiteral(" appended to ") + QString::fromStdString(f.home.file("Export&3")));
}

void ExportCommandsTest::moreThanThreeExportFiles()
{
    GuiFixture f("[Settings]\r\nExportFiles=one.txt,two.txt,three.txt,four.txt,,\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(Captions(NumberedActions(w, "mnuexp")), (QStringList{"one.txt", "two.txt", "three.txt", "four.txt", "", ""}));
    QCOMPARE(Captions(NumberedActions(w, "mnuKillFile")), (QStringList{"one.txt", "two.txt", "three.txt", "four.txt", "", ""}));
    QVERIFY(Child<QAction>(w, "mnuexp3")->shortcut().isEmpty());
    // New items stand after the third export item, before Reverse Field Sequence.
    const QList<QAction*> file = Child<QMenu>(w, "mnuFile")->actions();
    QCOMPARE(file.indexOf(Child<QAction>(w, "mnuexp3")), file.indexOf(Child<QAction>(w, "mnuexp2")) + 1);
    QCOMPARE(file.indexOf(Child<QAction>(w, "mnuExportReversed")), file.indexOf(Child<QAction>(w, "mnuexp5")) + 1);

    Parsed(f, "a=1&b=2");
    QVERIFY(Trigger(w, "mnuexp3"));
    QCOMPARE(ReadFile(f.home.file("four.txt")), std::string("\"1\",\"2\"\r\n"));
    // An empty name names no file: nothing happens.
    const QString caption = w.Caption();
    QVERIFY(Trigger(w, "mnuexp4"));
    QCOMPARE(w.Caption(), caption);
}

void ExportCommandsTest::exportAppendsTheRecord()
{
    GuiFixture f("[Settings]\r\nExportFiles=Export1.txt,nofolder/x.txt,../outside.txt\r\n");
    Singledisplay& w = Parsed(f, "item=Garden+Chair&city=New%20York");
    WriteFile(f.home.file("Export1.txt"), "\"old\"\r\n");
    QVERIFY(Trigger(w, "mnuexp0"));
    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")),
             std::string("\"old\"\r\n\"Garden Chair\",\"New York\"\r\n\"Garden Chair\",\"New York\"\r\n"));
    QCOMPARE(w.Caption(), "/mail/resp7.txt appended to " + QString::fromStdString(f.home.file("Export1.txt")));

    // Failures are silent and leave the caption alone.
    w.SetCaption("before");
    QVERIFY(Trigger(w, "mnuexp1"));
    QVERIFY(Trigger(w, "mnuexp2"));
    QCOMPARE(w.Caption(), QStringLiteral("before"));
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(!FileExists(f.home.path() + "../outside.txt"));
}

void ExportCommandsTest::reverseFieldSequence()
{
    GuiFixture f;
    Singledisplay& w = Parsed(f, "a=1&b=2&c=3");
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(f.state.ParsedRecord, std::string(R"("3","2","1")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed) Reversed"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(f.state.ParsedRecord, std::string(R"("1","2","3")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed)"));

    // Export after a reversal writes the reversed record; the caption then no longer says
    // "Reversed", so the next reversal (back to the parser's order) is labelled reversed.
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"3\",\"2\",\"1\"\r\n"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(f.state.ParsedRecord, std::string(R"("1","2","3")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed) Reversed"));

    // One field: the record stays, the caption still switches. No record: nothing changes.
    Parsed(f, "a=1");
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(f.state.ParsedRecord, std::string(R"("1")"));
    QVERIFY(w.Caption().endsWith(" (Parsed) Reversed"));
    f.state.ParsedRecord.clear();
    w.SetCaption("unchanged");
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(w.Caption(), QStringLiteral("unchanged"));
}

void ExportCommandsTest::deleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(kAnswerYes) << true;
    QTest::newRow("no") << int(kAnswerNo) << false;
    QTest::newRow("cancel") << int(kAnswerCancel) << false;
}

void ExportCommandsTest::deleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    WriteFile(f.home.file("Export1.txt"), "\"x\"\r\n");
    f.platform.msgAnswers = {answer};
    QVERIFY(Trigger(w, "mnuKillFile0"));
    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text,
             "OK to delete the " + QString::fromStdString(f.home.file("Export1.txt")).toUpper() + " file?");
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Delete"));
    QCOMPARE(f.platform.boxes[0].style, 51);
    QCOMPARE(FileExists(f.home.file("Export1.txt")), !deleted);
}

void ExportCommandsTest::saveAsNeverReplacesAFile()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("line one\r\nline two");
    const std::string target = f.home.file("saved.txt");

    // Append before any Save As does nothing.
    QVERIFY(Trigger(w, "mnuSave"));
    QVERIFY(!FileExists(target));

    // A new file: the text and an empty line; the caption names it.
    f.platform.saveAnswers = {QString::fromStdString(target)};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(ReadFile(target), std::string("line one\r\nline two\r\n\r\n"));
    QCOMPARE(w.Caption(), "   " + QString::fromStdString(target));
    QCOMPARE(f.platform.saves.at(0).Filter, QStringLiteral("Text(*.txt)|*.txt"));
    QVERIFY(f.platform.saves.at(0).FileName.isEmpty());
    QVERIFY(!f.platform.saves.at(0).InitDir.endsWith('/'));

    // Append adds it again.
    QVERIFY(Trigger(w, "mnuSave"));
    QCOMPARE(ReadFile(target), std::string("line one\r\nline two\r\n\r\nline one\r\nline two\r\n\r\n"));

    // An existing file, answered Cancel: untouched, and Append keeps its old target.
    const std::string other = f.home.file("other.txt");
    WriteFile(other, "keep");
    f.platform.saveAnswers = {QString::fromStdString(other)};
    f.platform.msgAnswers = {kAnswerCancel};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(f.platform.boxes.back().text,
             QString::fromStdString(other).toUpper() + " file already exists.  OK to APPEND to file?");
    QCOMPARE(f.platform.boxes.back().title, QStringLiteral("Please Note"));
    QCOMPARE(f.platform.boxes.back().style, 49);
    QCOMPARE(ReadFile(other), std::string("keep"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(target));

    // Answered OK: appended after the old content; the caption stays.
    const QString caption = w.Caption();
    f.platform.saveAnswers = {QString::fromStdString(other)};
    f.platform.msgAnswers = {kAnswerOk};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(ReadFile(other), std::string("keepline one\r\nline two\r\n\r\n"));
    QCOMPARE(w.Caption(), caption);
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));

    // Cancel in the dialog keeps the target too.
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));

    // A name that cannot be created restores the target, silently.
    f.platform.saveAnswers = {QString::fromStdString(f.home.file("no/folder.txt"))};
    const auto boxes = f.platform.boxes.size();
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));
    QCOMPARE(f.platform.boxes.size(), boxes);
}

void ExportCommandsTest::saveAsAddsTxt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no ending") << "report" << "report.txt";
    QTest::newRow("own ending") << "notes.csv" << "notes.csv";
    QTest::newRow("long ending") << "notes.text" << "notes.text.txt";
}

void ExportCommandsTest::saveAsAddsTxt()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("x");
    f.platform.saveAnswers = {QString::fromStdString(f.home.path()) + typed};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QVERIFY(FileExists(f.home.file(saved.toStdString())));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(f.home.path()) + saved);
}

void ExportCommandsTest::fileMenuEnabling()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    auto opened = [&w] {
        emit Child<QMenu>(w, "mnuFile")->aboutToShow();
        return QList<bool>{Child<QAction>(w, "mnuSaveAS")->isEnabled(), Child<QAction>(w, "mnuSave")->isEnabled(), Child<QAction>(w, "mnuPrint")->isEnabled()};
    };
    w.SetTextBytes("   ");
    QCOMPARE(opened(), (QList<bool>{false, false, false}));
    w.SetTextBytes("\r\n");
    QCOMPARE(opened(), (QList<bool>{true, false, true}));
    f.platform.saveAnswers = {QString::fromStdString(f.home.file("s.txt"))};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(opened(), (QList<bool>{true, true, true}));
}

void ExportCommandsTest::openingExtractFiles()
{
    GuiFixture f;
    f.main->show();
    const QString appPath = QString::fromStdString(f.home.path());
    Singledisplay& w = f.main->EnsureParseWindow();

    // The parse window offers export.txt in the program folder, whether or not it exists.
    f.platform.openAnswers = {appPath + "picked.txt"};
    QVERIFY(Trigger(w, "mnuOpen"));
    QCOMPARE(f.platform.opens.at(0).Filter, QStringLiteral("Parsing Files(*.txt)|*.txt"));
    QCOMPARE(f.platform.opens.at(0).InitDir, appPath);
    QCOMPARE(f.platform.opens.at(0).FileName, appPath + "export.txt");
    QCOMPARE(f.platform.editorStarts, std::vector<QString>{appPath + "picked.txt"});

    // Accepting export.txt when it does not exist: no message, no table brought forward.
    f.platform.openAnswers = {appPath + "export.txt"};
    QVERIFY(Trigger(w, "mnuOpenTab"));
    QVERIFY(f.main->TableWindow());
    QTRY_VERIFY(!f.main->TableWindow()->IsLoading());
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(!f.main->TableWindow()->isVisible());

    // The main window's dialog offers the file chosen last through it, by either command.
    f.platform.openAnswers = {appPath + "first.txt"};
    QVERIFY(Trigger(f.main, "mnuView"));
    QVERIFY(Trigger(f.main, "mnuViewRaw"));  // cancelled
    QCOMPARE(f.platform.opens.back().FileName, appPath + "first.txt");
    QCOMPARE(int(f.platform.editorStarts.size()), 1);

    // A real extract file comes up tabulated as the active child window.
    const std::string extract = f.home.file("Export1.txt");
    WriteFile(extract, "\"a\",\"b\"\r\n\"c\",\"d\"\r\n");
    f.platform.openAnswers = {QString::fromStdString(extract)};
    QVERIFY(Trigger(w, "mnuOpenTab"));
    Displayform* table = f.main->TableWindow();
    QVERIFY(table);
    QTRY_VERIFY(table->isVisible());
    QCOMPARE(Child<QMdiArea>(f.main, "mdiArea")->activeSubWindow()->widget(), table);
    QCOMPARE(table->windowTitle(), "Display data " + QString::fromStdString(extract).toUpper());
    QCOMPARE(Child<QTableView>(table, "Thegrid")->model()->rowCount(), 2);
}

QTEST_MAIN(ExportCommandsTest)
#include "test_exportcommands.moc"
