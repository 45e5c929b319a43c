// SPDX-License-Identifier: GPL-3.0-or-later
// Export files, Reverse Field Sequence, Delete, Save As and Append in the parse window.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include <algorithm>

#include "guitest.h"
#include "app/commands/emailloader.h"
#include "app/commands/exportcommands.h"
#include "app/displayform.h"
#include "app/platform/qtplatform.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The answer scripted to a question; none: the box answers as Enter would, with its default button.
using Answer = std::optional<MsgButton>;
constexpr Answer kEnter = std::nullopt;
const MsgLook kYesNoEnterNo{MsgIcon::Warning, MsgButton::Yes | MsgButton::No, MsgButton::No};

// Texts in action order, so a comparison checks names and sequence together. Ampersands stay in,
// as in "Export&3".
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
    w.SetFilebox(QStringLiteral("/mail/resp7.txt"));
    w.SelectAll();
    f.main->ParseResponse();
    return w;
}

QString StatusBar(const GuiFixture& f)
{
    return Child<QStatusBar>(f.main, "statusBar")->currentMessage();
}

// How the record to export came about.
enum class Story {
    NoParse,          // nothing parsed yet
    ParsedTwice,      // F12 twice on the same text: the second parse finds no pairs
    AnotherFile,      // parsed r09.eml, then r10.eml loaded (F4) without parsing
    SameRecordAgain,  // exported once already: the file's last line is this record
    Pasted,           // text pasted into the window, then parsed
    PastedThenLoaded, // pasted text parsed, then r10.eml loaded
};

}  // namespace

// Needed so that Story can be a column type for QTest::addColumn and QFETCH. The macro specializes
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Story)

class ExportCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void exportMenusFromTheConfiguration();
    void moreThanThreeExportFiles();
    void exportAppendsTheRecord();
    void exportOnlyRightRecords_data();
    void exportOnlyRightRecords();
    void exportAsksBeforeAResponseAlreadyExported_data();
    void exportAsksBeforeAResponseAlreadyExported();
    void reverseFieldSequence();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void saveAsNeverReplacesAFile();
    void saveAsAddsTxt_data();
    void saveAsAddsTxt();
    void fileMenuEnabling();
    void appendRightAfterSaveAs();
    void closingAsksAboutARecordNeverExported();
    void editorThatCannotStart_data();
    void editorThatCannotStart();
    void openingExtractFiles();
};

void ExportCommandsTest::exportMenusFromTheConfiguration()
{
    GuiFixture f("[Settings]\r\nExportFiles=  a.txt , b.txt\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(Captions(NumberedActions(w, "mnuexp")), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("Export&3")}));
    QCOMPARE(Captions(NumberedActions(w, "mnuKillFile")), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("Delete Export&3 File")}));
    QCOMPARE(Child<QAction>(w, "mnuexp0")->shortcut(), QKeySequence(Qt::Key_F8));

    // The item that kept its design caption exports to a file of that name, ampersand included.
    Parsed(f, "a=1");
    QVERIFY(Trigger(w, "mnuexp2"));
    QCOMPARE(ReadFile(f.home.file("Export&3")), std::string("\"1\"\r\n"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt appended to ") + QString::fromStdString(f.home.file("Export&3")));
}

void ExportCommandsTest::moreThanThreeExportFiles()
{
    GuiFixture f("[Settings]\r\nExportFiles=one.txt,two.txt,three.txt,four.txt,,\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(Captions(NumberedActions(w, "mnuexp")), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt"), QStringLiteral("four.txt"), QStringLiteral(""), QStringLiteral("")}));
    QCOMPARE(Captions(NumberedActions(w, "mnuKillFile")), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt"), QStringLiteral("four.txt"), QStringLiteral(""), QStringLiteral("")}));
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
    WriteFile(f.home.file("Export1.txt"), "\"old\"\r\n\"x\"\r\n");
    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"old\"\r\n\"x\"\r\n\"Garden Chair\",\"New York\"\r\n"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt appended to ") + QString::fromStdString(f.home.file("Export1.txt")));
    QCOMPARE(StatusBar(f), QStringLiteral("Exported to Export1.txt (line 3)"));

    // Failures leave the caption alone and say why in the status bar only.
    w.SetCaption(QStringLiteral("before"));
    QVERIFY(Trigger(w, "mnuexp1"));
    QCOMPARE(StatusBar(f), QStringLiteral("Cannot export to ") + QString::fromStdString(f.home.file("nofolder/x.txt")) +
                            QStringLiteral(": No such file or directory (2)"));
    QVERIFY(Trigger(w, "mnuexp2"));
    QCOMPARE(StatusBar(f), QStringLiteral("Not exported: \"../outside.txt\" names no file in the program folder."));
    QCOMPARE(w.Caption(), QStringLiteral("before"));
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(!FileExists(f.home.path() + "../outside.txt"));
}

void ExportCommandsTest::exportOnlyRightRecords_data()
{
    const QString anotherFile = QStringLiteral("The record to export was parsed from r09.eml, not from the e-mail shown. Export it?");
    const QString again = QStringLiteral("This record is already the last line of Export1.txt. Export it again?");
    const QString nothing = QStringLiteral("Nothing to export: parse a response first.");
    const QString r09 = QStringLiteral(R"("Garden Chair","Oslo")");
    QTest::addColumn<Story>("story");
    QTest::addColumn<Answer>("answer");      // to the question, when one is asked
    QTest::addColumn<QString>("question");   // empty: none is asked
    QTest::addColumn<QStringList>("lines");  // of Export1.txt afterwards
    QTest::addColumn<QString>("caption");    // "%1" stands for the export file's path
    QTest::addColumn<QString>("status");
    QTest::newRow("no parse") << Story::NoParse << kEnter << "" << QStringList{} << "r09.eml" << nothing;
    QTest::newRow("parsed twice") << Story::ParsedTwice << kEnter << "" << QStringList{} << "r09.eml (Parsed)" << nothing;
    QTest::newRow("another file, Yes") << Story::AnotherFile << Answer(MsgButton::Yes) << anotherFile << QStringList{r09}
                                       << "r09.eml appended to %1" << "Exported to Export1.txt (line 1)";
    QTest::newRow("another file, No") << Story::AnotherFile << Answer(MsgButton::No) << anotherFile << QStringList{}
                                      << "r10.eml" << "Not exported.";
    QTest::newRow("another file, Enter") << Story::AnotherFile << kEnter << anotherFile << QStringList{}
                                         << "r10.eml" << "Not exported.";
    QTest::newRow("same record, No") << Story::SameRecordAgain << Answer(MsgButton::No) << again << QStringList{r09}
                                     << "r09.eml appended to %1" << "Not exported.";
    QTest::newRow("same record, Enter") << Story::SameRecordAgain << kEnter << again << QStringList{r09}
                                        << "r09.eml appended to %1" << "Not exported.";
    QTest::newRow("same record, Yes") << Story::SameRecordAgain << Answer(MsgButton::Yes) << again << QStringList{r09, r09}
                                      << "r09.eml appended to %1" << "Exported to Export1.txt (line 2)";
    QTest::newRow("pasted") << Story::Pasted << kEnter << "" << QStringList{QStringLiteral(R"("Lamp")")} << "Parse Data appended to %1"
                            << "Exported to Export1.txt (line 1)";
    QTest::newRow("pasted, then a file loaded")
        << Story::PastedThenLoaded << Answer(MsgButton::Yes)
        << "The record to export was parsed from pasted text, not from the e-mail shown. Export it?"
        << QStringList{QStringLiteral(R"("Lamp")")} << "Parse Data appended to %1" << "Exported to Export1.txt (line 1)";
}

void ExportCommandsTest::exportOnlyRightRecords()
{
    QFETCH(Story, story);
    QFETCH(Answer, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, lines);
    QFETCH(QString, caption);
    QFETCH(QString, status);

    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    TempDir mail;
    WriteFile(mail.file("r09.eml"), "From: shop\r\n\r\nitem=Garden+Chair&city=Oslo\r\n");
    WriteFile(mail.file("r10.eml"), "From: shop\r\n\r\nitem=Lamp&city=Bergen\r\n");
    const QString r09 = Q(mail.file("r09.eml"));
    const QString r10 = Q(mail.file("r10.eml"));
    auto load = [&](const QString& path) {
        QVERIFY(LoadEmailPath(f.state, f.platform, w, path));
        w.SelectAll();
    };
    const std::string exportFile = f.home.file("Export1.txt");

    switch (story) {
    case Story::NoParse:
        load(r09);
        break;
    case Story::ParsedTwice:
        load(r09);
        f.main->ParseResponse();
        w.SelectAll();
        f.main->ParseResponse();  // the listing holds no pairs
        break;
    case Story::AnotherFile:
        load(r09);
        f.main->ParseResponse();
        load(r10);
        break;
    case Story::SameRecordAgain:
        load(r09);
        f.main->ParseResponse();
        QVERIFY(Trigger(w, "mnuexp0"));
        QVERIFY(f.platform.boxes.empty());
        break;
    case Story::Pasted:
    case Story::PastedThenLoaded:
        load(r09);
        f.platform.clipboard = QStringLiteral("item=Lamp");
        QVERIFY(Trigger(w, "mnuPaste"));
        QCOMPARE(w.Caption(), QStringLiteral("Parse Data"));
        f.main->ParseResponse();
        QCOMPARE(w.Caption(), QStringLiteral("Parse Data (Parsed)"));
        QCOMPARE(StatusBar(f), QStringLiteral("Parsed pasted text: 1 field"));
        if (story == Story::PastedThenLoaded)
            load(r10);
        break;
    }
    f.platform.boxes.clear();
    f.platform.msgAnswers.clear();
    if (answer)
        f.platform.msgAnswers = {*answer};

    QVERIFY(Trigger(w, "mnuexp0"));
    if (question.isEmpty()) {
        QVERIFY(f.platform.boxes.empty());
    } else {
        QCOMPARE(int(f.platform.boxes.size()), 1);
        QCOMPARE(f.platform.boxes[0].text, question);
        QCOMPARE(f.platform.boxes[0].look, kYesNoEnterNo);  // Enter: No
    }
    QStringList written;
    if (FileExists(exportFile))
        written = Q(ReadFile(exportFile)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(written, lines);
    if (FileExists(exportFile))
        QCOMPARE(ReadFile(exportFile).find("\r\n\r\n"), std::string::npos);  // never an empty line
    QString expectedCaption = caption.contains(QStringLiteral("%1")) ? caption.arg(Q(exportFile)) : caption;
    expectedCaption.replace(QStringLiteral("r09.eml"), r09).replace(QStringLiteral("r10.eml"), r10);
    QCOMPARE(w.Caption(), expectedCaption);
    QCOMPARE(StatusBar(f), status);
}

void ExportCommandsTest::exportAsksBeforeAResponseAlreadyExported_data()
{
    QTest::addColumn<QString>("first");   // the message exported first
    QTest::addColumn<QString>("again");   // the message exported after r10.eml
    QTest::addColumn<bool>("asked");
    // By Message-ID, whatever the text; without one, by the response section.
    QTest::newRow("same message") << "r09.eml" << "r09.eml" << true;
    QTest::newRow("same Message-ID, other text") << "r09.eml" << "r09-edited.eml" << true;
    QTest::newRow("no Message-ID, same response") << "plain1.eml" << "plain2.eml" << true;
    QTest::newRow("no Message-ID, other response") << "plain1.eml" << "plain3.eml" << false;
}

void ExportCommandsTest::exportAsksBeforeAResponseAlreadyExported()
{
    QFETCH(QString, first);
    QFETCH(QString, again);
    QFETCH(bool, asked);
    TempDir mail;
    WriteFile(mail.file("r09.eml"), "From: shop\r\nMessage-ID: <r09@shop>\r\n\r\nitem=Chair&city=Oslo\r\n");
    WriteFile(mail.file("r09-edited.eml"), "From: shop\r\nMessage-ID: <r09@shop>\r\n\r\nitem=Chairs&city=Oslo\r\n");
    WriteFile(mail.file("r10.eml"), "From: shop\r\nMessage-ID: <r10@shop>\r\n\r\nitem=Lamp&city=Bergen\r\n");
    WriteFile(mail.file("plain1.eml"), "From: a\r\nSubject: 1\r\n\r\nitem=Desk&city=Rome\r\n");
    WriteFile(mail.file("plain2.eml"), "From: b\r\nSubject: 2\r\n\r\nitem=Desk&city=Rome\r\n");
    WriteFile(mail.file("plain3.eml"), "From: a\r\nSubject: 1\r\n\r\nitem=Desk&city=Pisa\r\n");
    for (const Answer answer : {Answer(MsgButton::No), kEnter, Answer(MsgButton::Yes)}) {
        GuiFixture f("[SingleParse]\r\nStartField=item=\r\n");  // the response is selected on loading
        Singledisplay& w = f.main->EnsureParseWindow();
        auto exportOne = [&](const QString& name) {
            QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file(name.toStdString()))));
            f.main->ParseResponse();
            QVERIFY(Trigger(w, "mnuexp0"));
        };
        exportOne(first);
        exportOne(QStringLiteral("r10.eml"));  // the last line is then another record
        QVERIFY(f.platform.boxes.empty());
        f.platform.msgAnswers.clear();
        if (answer)
            f.platform.msgAnswers = {*answer};
        exportOne(again);
        const std::string lines = ReadFile(f.home.file("Export1.txt"));
        const auto count = std::count(lines.begin(), lines.end(), '\n');
        if (!asked) {
            QVERIFY(f.platform.boxes.empty());
            QCOMPARE(count, 3);
            continue;
        }
        QCOMPARE(int(f.platform.boxes.size()), 1);
        QCOMPARE(f.platform.boxes[0].text,
                 QStringLiteral("This response has already been exported to Export1.txt. Export it again?"));
        QCOMPARE(f.platform.boxes[0].look, kYesNoEnterNo);  // Enter: No
        QCOMPARE(count, answer == MsgButton::Yes ? 3 : 2);
        QCOMPARE(StatusBar(f), answer == MsgButton::Yes ? QStringLiteral("Exported to Export1.txt (line 3)")
                                                : QStringLiteral("Not exported: already in Export1.txt."));
        // Every record exported is in the index, and only those.
        const std::string index = ReadFile(f.home.file("Export1.txt.idx"));
        QCOMPARE(std::count(index.begin(), index.end(), '\n'), count);
    }
}

void ExportCommandsTest::reverseFieldSequence()
{
    GuiFixture f;
    Singledisplay& w = Parsed(f, "a=1&b=2&c=3");
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("3","2","1")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed) Reversed"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("1","2","3")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed)"));

    // Export after a reversal writes the reversed record; the caption then no longer says
    // "Reversed", so the next reversal (back to the parser's order) is labelled reversed.
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"3\",\"2\",\"1\"\r\n"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("1","2","3")"));
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed) Reversed"));

    // One field: the record stays, the caption still switches. No record: nothing changes.
    Parsed(f, "a=1");
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("1")"));
    QVERIFY(w.Caption().endsWith(QStringLiteral(" (Parsed) Reversed")));
    f.state.Parsed.reset();
    w.SetCaption(QStringLiteral("unchanged"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(w.Caption(), QStringLiteral("unchanged"));
}

void ExportCommandsTest::deleteAsksFirst_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << Answer(MsgButton::Yes) << true;
    QTest::newRow("no") << Answer(MsgButton::No) << false;
    QTest::newRow("cancel") << Answer(MsgButton::Cancel) << false;
    QTest::newRow("enter") << kEnter << false;  // the default button
}

void ExportCommandsTest::deleteAsksFirst()
{
    QFETCH(Answer, answer);
    QFETCH(bool, deleted);
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    WriteFile(f.home.file("Export1.txt"), "\"x\"\r\n");
    WriteFile(f.home.file("Export1.txt.idx"), "0 id:x@example.org\n");
    if (answer)
        f.platform.msgAnswers = {*answer};
    QVERIFY(Trigger(w, "mnuKillFile0"));
    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("OK to delete the ") + QString::fromStdString(f.home.file("Export1.txt")) + QStringLiteral(" file?"));
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Delete"));
    QCOMPARE(f.platform.boxes[0].look,
             (MsgLook{MsgIcon::Warning, MsgButton::Yes | MsgButton::No | MsgButton::Cancel, MsgButton::No}));  // Enter answers No
    QCOMPARE(FileExists(f.home.file("Export1.txt")), !deleted);
    QCOMPARE(FileExists(f.home.file("Export1.txt.idx")), !deleted);
}

void ExportCommandsTest::saveAsNeverReplacesAFile()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("line one\r\nline two");
    const std::string target = f.home.file("saved.txt");

    // Append before any Save As is not available.
    QVERIFY(!Trigger(w, "mnuSave"));
    Append(w);
    QVERIFY(!FileExists(target));
    QCOMPARE(StatusBar(f), QStringLiteral("Nothing appended: choose the file with Save As first."));

    // A new file: the text and an empty line; the caption names it.
    f.platform.saveAnswers = {QString::fromStdString(target)};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(ReadFile(target), std::string("line one\r\nline two\r\n\r\n"));
    QCOMPARE(w.Caption(), QStringLiteral("   ") + QString::fromStdString(target));
    QCOMPARE(StatusBar(f), QStringLiteral("Saved as ") + QString::fromStdString(target));
    QCOMPARE(f.platform.saves.at(0).Filter, QStringLiteral("Text(*.txt)|*.txt"));
    QVERIFY(f.platform.saves.at(0).FileName.isEmpty());
    QVERIFY(!f.platform.saves.at(0).InitDir.endsWith(u'/'));

    // Append adds it again.
    QVERIFY(Trigger(w, "mnuSave"));
    QCOMPARE(ReadFile(target), std::string("line one\r\nline two\r\n\r\nline one\r\nline two\r\n\r\n"));
    QCOMPARE(StatusBar(f), QStringLiteral("Appended to ") + QString::fromStdString(target));

    // A file that cannot be made: a box names it and says why; Append keeps its target.
    const std::string nowhere = f.home.file("no/such/folder/x.txt");
    f.platform.saveAnswers = {QString::fromStdString(nowhere)};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(f.platform.boxes.back().text, QStringLiteral("Cannot save ") + QString::fromStdString(nowhere) + QStringLiteral(": No such file or directory (2)"));
    QCOMPARE(StatusBar(f), QStringLiteral("Not saved: No such file or directory (2)"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(target));

    // An existing file, answered Cancel: untouched, and Append keeps its old target.
    const std::string other = f.home.file("other.txt");
    WriteFile(other, "keep");
    f.platform.saveAnswers = {QString::fromStdString(other)};
    f.platform.msgAnswers = {MsgButton::Cancel};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(f.platform.boxes.back().text, QString::fromStdString(other) + QStringLiteral(" file already exists.  OK to APPEND to file?"));
    QCOMPARE(f.platform.boxes.back().title, QStringLiteral("Please Note"));
    QCOMPARE(f.platform.boxes.back().look, (MsgLook{MsgIcon::Warning, MsgButton::Ok | MsgButton::Cancel, MsgButton::Ok}));
    QCOMPARE(ReadFile(other), std::string("keep"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(target));

    // Answered OK: appended after the old content; the caption stays.
    const QString caption = w.Caption();
    f.platform.saveAnswers = {QString::fromStdString(other)};
    f.platform.msgAnswers = {MsgButton::Ok};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(ReadFile(other), std::string("keepline one\r\nline two\r\n\r\n"));
    QCOMPARE(w.Caption(), caption);
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));

    // Cancel in the dialog keeps the target too.
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));

    // A name that cannot be created restores the target, and says why.
    f.platform.saveAnswers = {QString::fromStdString(f.home.file("no/folder.txt"))};
    const auto boxes = f.platform.boxes.size();
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(other));
    QCOMPARE(f.platform.boxes.size(), boxes + 1);
}

void ExportCommandsTest::saveAsAddsTxt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    // A three-letter ending such as ".csv" is kept. The four letters of ".text" are treated as
    // part of the name, so ".txt" is added just as for "report".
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
    // The completed name must also reach the dialog's FileName, because Append takes its target
    // from there; with "report" it would write to a different file from "report.txt".
    QCOMPARE(w.SaveAsDialog().FileName, QString::fromStdString(f.home.path()) + saved);
}

void ExportCommandsTest::fileMenuEnabling()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    // Emits the signal by hand, so the menu refreshes its items without popping up. The result
    // lists Save As, Append and Print, in that order.
    auto opened = [&w] {
        emit Child<QMenu>(w, "mnuFile")->aboutToShow();
        return QList<bool>{Child<QAction>(w, "mnuSaveAS")->isEnabled(), Child<QAction>(w, "mnuSave")->isEnabled(), Child<QAction>(w, "mnuPrint")->isEnabled()};
    };
    w.SetTextBytes("   ");
    QCOMPARE(opened(), (QList<bool>{false, false, false}));
    // Spaces alone count as blank, but a single line break is already something to save and print.
    w.SetTextBytes("\r\n");
    QCOMPARE(opened(), (QList<bool>{true, false, true}));
    f.platform.saveAnswers = {QString::fromStdString(f.home.file("s.txt"))};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    QCOMPARE(opened(), (QList<bool>{true, true, true}));
}

void ExportCommandsTest::appendRightAfterSaveAs()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    // Blank: the menu, opened once, offers none of the three.
    emit Child<QMenu>(w, "mnuFile")->aboutToShow();
    // Trigger reports false for a disabled item, so this shows that Save As could not be started.
    QVERIFY(!Trigger(w, "mnuSaveAS"));
    // Text arrives: Save As and Print are there at once, Append only after Save As, all without
    // the menu being opened again.
    w.SetTextBytes("line");
    QVERIFY(Child<QAction>(w, "mnuPrint")->isEnabled());
    QVERIFY(!Child<QAction>(w, "mnuSave")->isEnabled());
    const std::string target = f.home.file("s.txt");
    f.platform.saveAnswers = {Q(target)};
    QVERIFY(Trigger(w, "mnuSaveAS"));
    // Append is triggered with no aboutToShow in between, so Save As itself must have enabled it.
    QVERIFY(Trigger(w, "mnuSave"));
    QCOMPARE(ReadFile(target), std::string("line\r\n\r\nline\r\n\r\n"));
    // Cleared: nothing to save or print, whatever the menu last showed.
    w.ClearScreen();
    QVERIFY(!Child<QAction>(w, "mnuSaveAS")->isEnabled());
    // Append goes off too, even though a Save As has succeeded: without text there is nothing to
    // add.
    QVERIFY(!Child<QAction>(w, "mnuSave")->isEnabled());
    QVERIFY(!Child<QAction>(w, "mnuPrint")->isEnabled());
}

void ExportCommandsTest::editorThatCannotStart_data()
{
    QTest::addColumn<QString>("editor");  // KESTRUNE_EDITOR; empty: xdg-open
    QTest::addColumn<QString>("path");    // PATH
    QTest::addColumn<bool>("started");
    // "true" exits at once, so started means that the program could be launched, not that it keeps
    // running.
    QTest::newRow("editor named") << "true" << "/usr/bin:/bin" << true;
    QTest::newRow("named editor missing") << "/nonexistent/editor" << "/usr/bin:/bin" << false;
    // With no editor named, xdg-open is looked up through PATH, which here points to a folder that
    // does not exist.
    QTest::newRow("no editor, no xdg-open") << "" << "/nonexistent" << false;
}

void ExportCommandsTest::editorThatCannotStart()
{
    QFETCH(QString, editor);
    QFETCH(QString, path);
    QFETCH(bool, started);
    TempDir dir;
    // Both settings are named variables so that they last until the end of the test; unnamed
    // temporaries would be destroyed at the end of their own statements, before the editor is
    // started.
    const ScopedEnv editorEnv("KESTRUNE_EDITOR", editor.toStdString());
    const ScopedEnv pathEnv("PATH", path.toStdString());
    QtPlatform platform;
    // x.txt is never created: the result speaks of the editor, not of the file.
    QCOMPARE(platform.StartEditor(Q(dir.file("x.txt"))), started);
}

void ExportCommandsTest::openingExtractFiles()
{
    GuiFixture f;
    f.main->show();
    const QString appPath = QString::fromStdString(f.home.path());
    Singledisplay& w = f.main->EnsureParseWindow();

    // The parse window offers export.txt in the program folder, whether or not it exists.
    f.platform.openAnswers = {appPath + QStringLiteral("picked.txt")};
    QVERIFY(Trigger(w, "mnuOpen"));
    QCOMPARE(f.platform.opens.at(0).Filter, QStringLiteral("Parsing Files(*.txt)|*.txt"));
    QCOMPARE(f.platform.opens.at(0).InitDir, appPath);
    QCOMPARE(f.platform.opens.at(0).FileName, appPath + QStringLiteral("export.txt"));
    QCOMPARE(f.platform.editorStarts, std::vector<QString>{appPath + QStringLiteral("picked.txt")});
    QVERIFY(f.platform.boxes.empty());

    // No editor to start: a message says so and how to name one.
    f.platform.editorStartsOk = false;
    f.platform.openAnswers = {appPath + QStringLiteral("picked.txt")};
    QVERIFY(Trigger(w, "mnuOpen"));
    QCOMPARE(int(f.platform.boxes.size()), 1);
    QVERIFY(f.platform.boxes[0].text.startsWith(QStringLiteral("Cannot open ") + appPath + QStringLiteral("picked.txt in a text editor")));
    QVERIFY(f.platform.boxes[0].text.contains(QStringLiteral("KESTRUNE_EDITOR")));
    QCOMPARE(f.platform.boxes[0].look, kWarningBox);
    f.platform.boxes.clear();
    f.platform.editorStartsOk = true;
    f.platform.editorStarts.clear();

    // Accepting export.txt when it does not exist: no message, no table brought forward.
    f.platform.openAnswers = {appPath + QStringLiteral("export.txt")};
    QVERIFY(Trigger(w, "mnuOpenTab"));
    QVERIFY(f.main->TableWindow());
    QTRY_VERIFY(!f.main->TableWindow()->IsLoading());
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(!f.main->TableWindow()->isVisible());

    // The main window's dialog offers the file chosen last through it, by either command.
    f.platform.openAnswers = {appPath + QStringLiteral("first.txt")};
    QVERIFY(Trigger(f.main, "mnuView"));
    QVERIFY(Trigger(f.main, "mnuViewRaw"));  // cancelled
    QCOMPARE(f.platform.opens.back().FileName, appPath + QStringLiteral("first.txt"));
    QCOMPARE(int(f.platform.editorStarts.size()), 0);

    // A real extract file comes up tabulated as the active child window.
    const std::string extract = f.home.file("Export1.txt");
    WriteFile(extract, "\"a\",\"b\"\r\n\"c\",\"d\"\r\n");
    f.platform.openAnswers = {QString::fromStdString(extract)};
    QVERIFY(Trigger(w, "mnuOpenTab"));
    Displayform* table = f.main->TableWindow();
    QVERIFY(table);
    QTRY_VERIFY(table->isVisible());
    QCOMPARE(Child<QMdiArea>(f.main, "mdiArea")->activeSubWindow()->widget(), table);
    QCOMPARE(table->windowTitle(), QStringLiteral("Display data ") + QString::fromStdString(extract));
    QCOMPARE(Child<QTableView>(table, "Thegrid")->model()->rowCount(), 2);
}

void ExportCommandsTest::closingAsksAboutARecordNeverExported()
{
    GuiFixture f("[SingleParse]\r\nEndTag=&\r\nStartField=\r\nDateOption=0\r\n");
    Parsed(f, "item=Chair&qty=2");
    QVERIFY(!f.main->close());  // Cancel: the program stays, the record with it
    QCOMPARE(f.platform.chooses.back(),
             QStringList({QStringLiteral("Export to Export1.txt"), QStringLiteral("Export to Export2.txt"), QStringLiteral("Export to Export3.txt"), QStringLiteral("Discard the record")}));
    f.platform.chooseAnswers = {1};
    QVERIFY(f.main->close());
    QCOMPARE(ReadFile(f.home.file("Export2.txt")), std::string("\"Chair\",\"2\"\r\n"));

    // Exported already, or discarded: nothing more to ask.
    GuiFixture g("[SingleParse]\r\nEndTag=&\r\nStartField=\r\nDateOption=0\r\n");
    Singledisplay& w = Parsed(g, "item=Lamp");
    Export(g.state, g.platform, w, 0);
    QVERIFY(g.main->close());
    QVERIFY(g.platform.chooses.empty());
    GuiFixture h("[SingleParse]\r\nEndTag=&\r\nStartField=\r\nDateOption=0\r\n");
    Parsed(h, "item=Desk");
    h.platform.chooseAnswers = {3};
    QVERIFY(h.main->close());
    QVERIFY(!FileExists(h.home.file("Export1.txt")));
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it;
// without that the meta-object code would be missing at link time.
QTEST_MAIN(ExportCommandsTest)
#include "test_exportcommands.moc"
