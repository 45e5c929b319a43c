// The parse window and Parse in it, driven for real under the offscreen platform.

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>

#include "core/text.h"
#include "guitest.h"
#include "app/commands/emailloader.h"
#include "app/singledisplay.h"
#include "app/windowtext.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

const std::string kLineResponse = "item=Garden Chair\r\ncity=Springfield\r\ncolor=red\r\ncolor=blue\r\n";
const std::string kUrlResponse = "item=Garden+Chair&city=New%20York&note=50%25+off";

const QString kHighlight = QStringLiteral(
    "Please highlight the email response section (without the header).  This task can be automated if "
    "you specify the First Field Label in the Setup.  Please read the online help.");
const QString kSpecify = QStringLiteral(
    "Please specify the settings and select/highlight the mailto response text from your incoming email.");

QString Selected(const Singledisplay& w)
{
    return Child<QPlainTextEdit>(w, "Textbox")->textCursor().selectedText();
}

}  // namespace

class ParseWindowTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithItsCaptionAndSettings();
    void menuCaptionsAndShortcuts_data();
    void menuCaptionsAndShortcuts();
    void parsesTheWorkedExamples_data();
    void parsesTheWorkedExamples();
    void sameBytesAsTheCommandLine_data();
    void sameBytesAsTheCommandLine();
    void failuresShowTheirMessagesAndChangeNothing_data();
    void failuresShowTheirMessagesAndChangeNothing();
    void emptyLabelEndIsAskedFor();
    void longLinesAreShownCutButReadWhole();
    void editMenuEnabling();
    void pasteSelectsTheWholeText();
    void selectAllAndClearScreen();
    void shortcutsBelongToTheMenus();
    void closedWindowComesBackWithSavedSettings();
    void tinyWindowsDoNotFail();
    void menusFollowTheActiveWindow();
};

void ParseWindowTest::opensWithItsCaptionAndSettings()
{
    GuiFixture f("[SingleParse]\r\nEndTag=\r\nLabelEnd=:\r\n[Settings]\r\nExportFiles=a.txt,b.txt\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(w.Caption(), QStringLiteral("Parse Data"));
    QVERIFY(w.FileboxText().isEmpty());
    QVERIFY(!Child<QLabel>(w, "Filebox")->isVisible());
    QCOMPARE(f.state.Settings.EndTag, std::string());
    QCOMPARE(f.state.Settings.LabelEnd, std::string(":"));
    QCOMPARE(w.ExportFiles(), std::string("a.txt,b.txt"));
    QVERIFY(Child<QPlainTextEdit>(w, "Textbox")->font().bold());
    const QFontMetrics metrics(Child<QPlainTextEdit>(w, "Textbox")->font());  // fixed pitch: every character as wide
    QCOMPARE(metrics.horizontalAdvance("iiiiii"), metrics.horizontalAdvance("MMMMMM"));
    QCOMPARE(Child<QPlainTextEdit>(w, "Textbox")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(Child<QPlainTextEdit>(w, "Textbox")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void ParseWindowTest::menuCaptionsAndShortcuts_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    const char* rows[][3] = {
        {"mnuOpenEmail", "&Open Email File", "F3"},  {"mnuOpenNext", "Open Next Email File", "F4"},
        {"mnuOpenPrior", "Open Prior Email File", "F5"}, {"mnuParse", "Pa&rse", "F12"},
        {"mnuOpen", "Open File (&Raw)", "Ctrl+R"},    {"mnuOpenTab", "Open File (&Tabulated)", "Ctrl+T"},
        {"mnuSaveAS", "&Save As", "Ctrl+A"},          {"mnuSave", "&Append", "Ctrl+S"},
        {"mnuPrint", "&Print File Extract", "Ctrl+P"}, {"mnuexp0", "Export&1", "F8"},
        {"mnuexp1", "Export&2", "F7"},                {"mnuexp2", "Export&3", "F6"},
        {"mnuExportReversed", "Reverse Field Sequence", ""},
        {"mnuKillFile0", "Delete Export&1 File", ""}, {"mnuKillFile2", "Delete Export&3 File", ""},
        {"mnuClose", "&Close", ""},                   {"mnuCopy", "&Copy", "Ctrl+C"},
        {"mnuPaste", "&Paste", "Ctrl+V"},             {"mnuSelectall", "&Select All", ""},
        {"mnuClear2", "Clea&r Screen", ""},           {"mnuSettings", "Set&up", ""},
        {"mnuOnlineHelp", "Online &Help", ""},        {"mnuTechInfo", "&TechInfo", ""},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << row[0] << row[1] << row[2];
}

void ParseWindowTest::menuCaptionsAndShortcuts()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    GuiFixture f;
    Singledisplay w(f.state, f.platform);  // as designed, before the export names replace captions
    const std::map<QString, QAction*> items = {
        {"mnuOpenEmail", Child<QAction>(w, "mnuOpenEmail")}, {"mnuOpenNext", Child<QAction>(w, "mnuOpenNext")}, {"mnuOpenPrior", Child<QAction>(w, "mnuOpenPrior")},
        {"mnuParse", Child<QAction>(w, "mnuParse")}, {"mnuOpen", Child<QAction>(w, "mnuOpen")}, {"mnuOpenTab", Child<QAction>(w, "mnuOpenTab")},
        {"mnuSaveAS", Child<QAction>(w, "mnuSaveAS")}, {"mnuSave", Child<QAction>(w, "mnuSave")}, {"mnuPrint", Child<QAction>(w, "mnuPrint")},
        {"mnuexp0", Child<QAction>(w, "mnuexp0")}, {"mnuexp1", Child<QAction>(w, "mnuexp1")}, {"mnuexp2", Child<QAction>(w, "mnuexp2")},
        {"mnuExportReversed", Child<QAction>(w, "mnuExportReversed")}, {"mnuKillFile0", Child<QAction>(w, "mnuKillFile0")},
        {"mnuKillFile2", Child<QAction>(w, "mnuKillFile2")}, {"mnuClose", Child<QAction>(w, "mnuClose")}, {"mnuCopy", Child<QAction>(w, "mnuCopy")},
        {"mnuPaste", Child<QAction>(w, "mnuPaste")}, {"mnuSelectall", Child<QAction>(w, "mnuSelectall")}, {"mnuClear2", Child<QAction>(w, "mnuClearScreen")},
        {"mnuSettings", Child<QAction>(w, "mnuSettings")}, {"mnuOnlineHelp", Child<QAction>(w, "mnuOnlineHelp")}, {"mnuTechInfo", Child<QAction>(w, "mnuTechInfo")},
    };
    QAction* action = items.at(item);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut().toString(), shortcut);

    QStringList titles;
    for (const QMenu* menu : w.Menus())
        titles << menu->title();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "Set&up", "&Help"}));
    QCOMPARE(Child<QMenu>(w, "mnuDeleteExportFile")->title(), QStringLiteral("&Delete Export Files"));
}

void ParseWindowTest::parsesTheWorkedExamples_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("record");
    QTest::newRow("line mode") << "[SingleParse]\r\nEndTag=\r\n" << Q(kLineResponse)
                               << "Item                Garden Chair\r\nCity                Springfield\r\n"
                                  "Color               red ; blue\r\n"
                               << R"("Garden Chair","Springfield","red ; blue")";
    QTest::newRow("url-encoded") << "" << Q(kUrlResponse)
                                 << "Item                Garden Chair\r\nCity                New York\r\n"
                                    "Note                50% off\r\n"
                                 << R"("Garden Chair","New York","50% off")";
}

void ParseWindowTest::parsesTheWorkedExamples()
{
    QFETCH(QString, ini);
    QFETCH(QString, selection);
    QFETCH(QString, listing);
    QFETCH(QString, record);
    GuiFixture f(ini.toStdString());
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes(selection.toStdString());
    w.SetFilebox("/mail/resp7.txt");
    w.SelectAll();
    f.platform.clipboard = "something";

    f.main->ParseResponse();

    QCOMPARE(Q(w.TextBytes()), listing);
    QCOMPARE(Q(f.state.ParsedRecord), record);
    QCOMPARE(w.Caption(), QStringLiteral("/mail/resp7.txt (Parsed)"));
    QVERIFY(f.platform.clipboard.isEmpty());
    QCOMPARE(f.platform.clipboardClears, 1);
    QVERIFY(f.platform.boxes.empty());
}

void ParseWindowTest::sameBytesAsTheCommandLine_data()
{
    QTest::addColumn<QByteArray>("mail");  // the file's bytes, or "fixture:NAME" for a mail fixture
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("ini");
    QTest::newRow("url utf-8") << QByteArray("From: x\nSubject: y\n\nname=Ren\xc3\xa9" "e+M\xc3\xbcller&city=K%C3%B6ln&note=50%25")
                               << "--start-field name=" << "[SingleParse]\nStartField=name=\n";
    QTest::newRow("url latin-1") << QByteArray("Header: \xe9t\xe9\r\n\r\nname=Ren\xe9""e+M\xfcller&city=K%F6ln")
                                 << "--start-field name=" << "[SingleParse]\nStartField=name=\n";
    QTest::newRow("lines utf-8") << QByteArray("name=Zo\xc3\xab\ncity=\xe2\x82\xac" "uro\ncity=\xc2\xa0nbsp\n")
                                 << "--end-tag ''" << "[SingleParse]\nEndTag=\n";
    QTest::newRow("lines latin-1 cr") << QByteArray("name=Zo\xeb\rcity=\xa0x\r\r")
                                      << "--end-tag ''" << "[SingleParse]\nEndTag=\n";
    // Messages as mail programs send them: the window shows what kestrune-cli parses.
    QTest::newRow("quoted-printable") << QByteArray("fixture:qp.eml") << "--start-field name="
                                      << "[SingleParse]\nStartField=name=\n";
    QTest::newRow("base64") << QByteArray("fixture:base64.eml") << "--start-field Name= --end-tag ''"
                            << "[SingleParse]\nStartField=Name=\nEndTag=\n";
    QTest::newRow("POSTDATA.ATT") << QByteArray("fixture:postdata.eml") << "--start-field name="
                                  << "[SingleParse]\nStartField=name=\n";
    QTest::newRow("label in a header") << QByteArray("fixture:label-in-header.eml") << "--start-field from="
                                       << "[SingleParse]\nStartField=from=\n";
    QTest::newRow("windows-1252") << QByteArray("fixture:cp1252.eml") << "--start-field Comment= --end-tag ''"
                                  << "[SingleParse]\nStartField=Comment=\nEndTag=\n";
}

void ParseWindowTest::sameBytesAsTheCommandLine()
{
    QFETCH(QByteArray, mail);
    QFETCH(QString, options);
    QFETCH(QString, ini);
    GuiFixture f(ini.toStdString());
    const std::string path = f.home.file("mail.eml");
    if (mail.startsWith("fixture:"))
        WriteFile(path, ReadFile(std::string(KESTRUNE_MAIL_FIXTURES "/") + mail.mid(8).toStdString()));
    else
        WriteFile(path, mail.toStdString());
    const std::string expected = RunCli(f.home, "parse --listing " + options.toStdString() + " " + ShellQuote(path));

    // Opened as a person opens it; without a starting label the person selects the body.
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
    if (f.state.Settings.StartField.empty())
        w.SelectAll();
    f.main->ParseResponse();
    QVERIFY(f.platform.boxes.empty());
    QCOMPARE(QByteArray::fromStdString(w.TextBytes()), QByteArray::fromStdString(expected));
}

void ParseWindowTest::failuresShowTheirMessagesAndChangeNothing_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected");  // characters selected from the start; -1 all
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("style");
    QTest::newRow("nothing selected") << "" << "a=1&b=2" << 0 << kHighlight << 48;
    QTest::newRow("spaces selected") << "" << "   a=1" << 3 << kHighlight << 48;
    QTest::newRow("only ! line breaks") << "" << "!\n!\n" << -1 << kSpecify << 0;
    QTest::newRow("no label end") << "" << "Dear sir" << -1 << kSpecify << 0;
    QTest::newRow("label end too long") << "[SingleParse]\nLabelEnd=abcdef\nEndTag=\n" << "a=1" << -1
                                        << QStringLiteral("Label End must be one single character.") << 0;
}

void ParseWindowTest::failuresShowTheirMessagesAndChangeNothing()
{
    QFETCH(QString, ini);
    QFETCH(QString, text);
    QFETCH(int, selected);
    QFETCH(QString, message);
    QFETCH(int, style);
    GuiFixture f(ini.toStdString());
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes(text.toStdString());
    if (selected < 0) {
        w.SelectAll();
    } else {
        QTextCursor cursor = Child<QPlainTextEdit>(w, "Textbox")->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(selected, QTextCursor::KeepAnchor);
        Child<QPlainTextEdit>(w, "Textbox")->setTextCursor(cursor);
    }
    f.state.ParsedRecord = "\"old\"";

    f.main->ParseResponse();

    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text, message);
    QCOMPARE(f.platform.boxes[0].style, style);
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Kestrune LITE v4.0"));
    QVERIFY(f.state.ParsedRecord.empty());
    QCOMPARE(Q(w.TextBytes()), text.replace("\n", "\r\n"));
    QCOMPARE(w.Caption(), QStringLiteral("Parse Data"));
    QCOMPARE(f.platform.clipboardClears, 0);
    if (message.startsWith("Label End"))
        QCOMPARE(f.state.Settings.EndTag, std::string("\r\n"));  // the only lasting change
}

void ParseWindowTest::emptyLabelEndIsAskedFor()
{
    GuiFixture f("[SingleParse]\nLabelEnd=\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("a:1&b:2");
    w.SelectAll();
    f.platform.inputAnswers = {QStringLiteral("  :  ")};
    f.main->ParseResponse();
    QCOMPARE(int(f.platform.inputs.size()), 1);
    QCOMPARE(f.platform.inputs[0].prompt,
             QStringLiteral("Please specify the character that marks the end of the label.  Normally, it is the "
                            "equal sign (=)."));
    QCOMPARE(f.platform.inputs[0].title, QStringLiteral("Label End"));
    QCOMPARE(f.platform.inputs[0].defaultAnswer, QStringLiteral("="));
    QCOMPARE(f.state.Settings.LabelEnd, std::string(":"));
    QCOMPARE(f.state.ParsedRecord, std::string(R"("1","2")"));
    QCOMPARE(ReadFile(f.state.IniFile), std::string("[SingleParse]\nLabelEnd=\n"));  // the answer is not saved

    // Cancel: no message, nothing changes.
    f.state.Settings.LabelEnd.clear();
    w.SetTextBytes("a:1");
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(int(f.platform.inputs.size()), 2);
    QVERIFY(f.platform.boxes.empty());
    QCOMPARE(Q(w.TextBytes()), QStringLiteral("a:1"));
    QVERIFY(f.state.ParsedRecord.empty());
}

void ParseWindowTest::longLinesAreShownCutButReadWhole()
{
    // Cuts fall after a "&" or a space where one is near, never inside a character.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString line = QString(10, 'x') + "&" + QString(9, 'y') + emoji.repeated(8) + "\nshort";
    const ChunkedText chunked = ChunkLongLines(line, 16);
    QCOMPARE(chunked.text.split('\n').first(), QString(10, 'x') + "&");
    for (const QString& block : chunked.text.split('\n'))
        QVERIFY(block.size() <= 16 && !block.endsWith(emoji.front()));
    QString joined = chunked.text;
    for (auto it = chunked.continuationBlocks.rbegin(); it != chunked.continuationBlocks.rend(); ++it) {
        qsizetype at = -1;
        for (int n = 0; n < *it; ++n)
            at = joined.indexOf('\n', at + 1);
        joined.remove(at, 1);
    }
    QCOMPARE(joined, line);

    // A response of one 60,000-character line goes through the window byte for byte.
    GuiFixture f("[SingleParse]\nStartField=field777=\n");
    std::string bytes = "From: x\r\n\r\n";
    for (int i = 0; bytes.size() < 60000; ++i)
        bytes += "field" + std::to_string(i) + "=caf\xc3\xa9+" + std::to_string(i) + "&";
    bytes += "\r\nBye\r\n";
    const std::string path = f.home.file("long.eml");
    WriteFile(path, bytes);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, QString::fromStdString(path)));
    QVERIFY(Child<QPlainTextEdit>(w, "Textbox")->document()->blockCount() > 10);
    QCOMPARE(w.TextBytes(), bytes);
    QCOMPARE(w.SelectedBytes(), bytes.substr(bytes.find("field777=")));

    QVERIFY(Trigger(w, "mnuCopy"));
    w.ClearScreen();
    QVERIFY(Trigger(w, "mnuPaste"));
    QCOMPARE(w.TextBytes(), bytes.substr(bytes.find("field777=")));
    f.main->ParseResponse();
    QVERIFY(f.state.ParsedRecord.rfind("\"caf\xc3\xa9 777\",", 0) == 0);
}

void ParseWindowTest::editMenuEnabling()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("hello");
    emit Child<QMenu>(w, "mnuEdit")->aboutToShow();
    QVERIFY(!Child<QAction>(w, "mnuCopy")->isEnabled());
    QVERIFY(!Child<QAction>(w, "mnuPaste")->isEnabled());

    w.SelectAll();
    f.platform.clipboard = "x";
    emit Child<QMenu>(w, "mnuEdit")->aboutToShow();
    QVERIFY(Child<QAction>(w, "mnuCopy")->isEnabled());
    QVERIFY(Child<QAction>(w, "mnuPaste")->isEnabled());

    QVERIFY(Trigger(w, "mnuCopy"));
    QCOMPARE(f.platform.clipboard, QStringLiteral("hello"));
    QCOMPARE(f.platform.clipboardClears, 1);
}

void ParseWindowTest::pasteSelectsTheWholeText()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    f.platform.clipboard = "a=1\r\nb=2";
    QVERIFY(Trigger(w, "mnuPaste"));
    QCOMPARE(Q(w.TextBytes()), QStringLiteral("a=1\r\nb=2"));
    QCOMPARE(Q(w.SelectedBytes()), QStringLiteral("a=1\r\nb=2"));

    // Only the selection is replaced, then everything is selected.
    QTextCursor cursor = Child<QPlainTextEdit>(w, "Textbox")->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    Child<QPlainTextEdit>(w, "Textbox")->setTextCursor(cursor);
    f.platform.clipboard = "42";
    QVERIFY(Trigger(w, "mnuPaste"));
    QCOMPARE(Q(w.TextBytes()), QStringLiteral("a=42\r\nb=2"));
    QCOMPARE(Q(w.SelectedBytes()), QStringLiteral("a=42\r\nb=2"));
}

void ParseWindowTest::selectAllAndClearScreen()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(Trigger(w, "mnuSelectall"));
    QVERIFY(Selected(w).isEmpty());

    w.SetTextBytes("text");
    w.SetCaption("/mail/a.txt");
    w.SetFilebox("/mail/a.txt");
    QVERIFY(Trigger(w, "mnuSelectall"));
    QCOMPARE(Selected(w), QStringLiteral("text"));
    QVERIFY(Trigger(w, "mnuClearScreen"));
    QVERIFY(w.TextBytes().empty());
    // The window no longer holds the e-mail, so it no longer names it.
    QCOMPARE(w.Caption(), QStringLiteral("Parse Data"));
    QVERIFY(w.FileboxText().isEmpty());
}

void ParseWindowTest::shortcutsBelongToTheMenus()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    Singledisplay& w = f.main->EnsureParseWindow();
    Child<QPlainTextEdit>(w, "Textbox")->setFocus();

    // Ctrl+V is this window's Paste, which selects the whole text afterwards.
    w.SetTextBytes("a=1");
    QTextCursor cursor = Child<QPlainTextEdit>(w, "Textbox")->textCursor();
    cursor.movePosition(QTextCursor::End);
    Child<QPlainTextEdit>(w, "Textbox")->setTextCursor(cursor);
    f.platform.clipboard = "&b=2";
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Selected(w), QStringLiteral("a=1&b=2"));

    // F12 parses.
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_F12);
    QCOMPARE(f.state.ParsedRecord, std::string(R"("1","2")"));

    // Ctrl+A is Save As here, not Select All.
    w.SetTextBytes("abc");
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(Selected(w).isEmpty());
}

void ParseWindowTest::closedWindowComesBackWithSavedSettings()
{
    GuiFixture f("[SingleParse]\nEndTag=;\n");
    Singledisplay& first = f.main->EnsureParseWindow();
    first.SetTextBytes("text");
    f.state.Settings.EndTag = "|";  // changed in Setup, never saved
    QVERIFY(Trigger(first, "mnuClose"));
    QTRY_VERIFY(!f.main->ParseWindow());

    // Parse on a closed window opens an empty one; a blank text box parses nothing.
    f.state.ParsedRecord = "\"old\"";
    f.main->ParseResponse();
    QVERIFY(f.main->ParseWindow());
    QVERIFY(f.main->ParseWindow()->TextBytes().empty());
    QCOMPARE(f.main->ParseWindow()->Caption(), QStringLiteral("Parse Data"));
    QCOMPARE(f.state.Settings.EndTag, std::string(";"));
    QVERIFY(f.state.ParsedRecord.empty());
    QVERIFY(f.platform.boxes.empty());
}

void ParseWindowTest::tinyWindowsDoNotFail()
{
    GuiFixture f;
    f.main->show();
    Singledisplay& w = f.main->EnsureParseWindow();
    auto* frame = qobject_cast<QMdiSubWindow*>(w.parentWidget());
    QVERIFY(frame);
    for (const QSize size : {QSize(1, 1), QSize(0, 0), QSize(5, 400), QSize(600, 3)}) {
        frame->resize(size);
        QVERIFY(Child<QPlainTextEdit>(w, "Textbox")->width() >= 0 && Child<QPlainTextEdit>(w, "Textbox")->height() >= 0);
    }
    frame->showMinimized();
    frame->showNormal();
    frame->resize(800, 600);
    QVERIFY(Child<QPlainTextEdit>(w, "Textbox")->width() > 700);
}

void ParseWindowTest::menusFollowTheActiveWindow()
{
    GuiFixture f;
    auto titles = [&f] {
        QStringList list;
        for (const QAction* action : f.main->menuBar()->actions())
            list << action->text();
        return list;
    };
    QCOMPARE(titles(), (QStringList{"&File", "&Help"}));
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(titles(), (QStringList{"&File", "&Edit", "Set&up", "&Help"}));
    QVERIFY(Trigger(w, "mnuClose"));
    QTRY_COMPARE(titles(), (QStringList{"&File", "&Help"}));
}

QTEST_MAIN(ParseWindowTest)
#include "test_parsewindow.moc"
