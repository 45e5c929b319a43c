// SPDX-License-Identifier: GPL-3.0-or-later
// The parse window and Parse in it, driven for real under the offscreen platform.

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <QStatusBar>

#include "core/settings.h"
#include "core/text.h"
#include "extract/exportindex.h"
#include "guitest.h"
#include "app/commands/emailloader.h"
#include "app/largetextview.h"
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
    void whyNoResponseWasFound();
    void emptyLabelEndIsAskedFor();
    void longLinesAreShownCutButReadWhole();
    void longTextsGiveBackTheBytesTheTextBoxGives_data();
    void longTextsGiveBackTheBytesTheTextBoxGives();
    void longTextSelectedByKeysAndMouse();
    void longLineWrapsToTheViewsWidth();
    void longEmailParsesAsTheCommandLine();
    void longTextIsReadOnlyButReplaceable();
    void editMenuEnabling();
    void pasteSelectsTheWholeText();
    void selectAllAndClearScreen();
    void shortcutsBelongToTheMenus();
    void offCommandsAndLoneAltKeysTypeNothing();
    void closedWindowComesBackWithSavedSettings();
    void tinyWindowsDoNotFail();
    void menusFollowTheActiveWindow();
    void undoBringsBackTheEmailAfterAParse();
    void showsTheHeaderLinesAMailProgramShows();
    void allHeadersWhileAListingShows();
    void allHeadersOnALongEmail();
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
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiiiii")), metrics.horizontalAdvance(QStringLiteral("MMMMMM")));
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
        {"mnuOpenPrior", "Open Prior Email File", "F5"}, {"mnuParse", "Pars&e", "F12"},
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
        // The main window's commands, reachable from here too.
        {"mnuFetchMail", "Fetch &Mail...", ""},       {"mnuMailAccounts", "Mail Acco&unts...", ""},
        {"mnuActivity", "Acti&vity...", ""},          {"mnuPrintExtract", "Print an Extract F&ile...", ""},
        {"mnuViewFormData", "View &Form Data...", ""}, {"mnuExit", "E&xit", ""},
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
        {QStringLiteral("mnuOpenEmail"), Child<QAction>(w, "mnuOpenEmail")}, {QStringLiteral("mnuOpenNext"), Child<QAction>(w, "mnuOpenNext")}, {QStringLiteral("mnuOpenPrior"), Child<QAction>(w, "mnuOpenPrior")},
        {QStringLiteral("mnuParse"), Child<QAction>(w, "mnuParse")}, {QStringLiteral("mnuOpen"), Child<QAction>(w, "mnuOpen")}, {QStringLiteral("mnuOpenTab"), Child<QAction>(w, "mnuOpenTab")},
        {QStringLiteral("mnuSaveAS"), Child<QAction>(w, "mnuSaveAS")}, {QStringLiteral("mnuSave"), Child<QAction>(w, "mnuSave")}, {QStringLiteral("mnuPrint"), Child<QAction>(w, "mnuPrint")},
        {QStringLiteral("mnuexp0"), Child<QAction>(w, "mnuexp0")}, {QStringLiteral("mnuexp1"), Child<QAction>(w, "mnuexp1")}, {QStringLiteral("mnuexp2"), Child<QAction>(w, "mnuexp2")},
        {QStringLiteral("mnuExportReversed"), Child<QAction>(w, "mnuExportReversed")}, {QStringLiteral("mnuKillFile0"), Child<QAction>(w, "mnuKillFile0")},
        {QStringLiteral("mnuKillFile2"), Child<QAction>(w, "mnuKillFile2")}, {QStringLiteral("mnuClose"), Child<QAction>(w, "mnuClose")}, {QStringLiteral("mnuCopy"), Child<QAction>(w, "mnuCopy")},
        {QStringLiteral("mnuPaste"), Child<QAction>(w, "mnuPaste")}, {QStringLiteral("mnuSelectall"), Child<QAction>(w, "mnuSelectall")}, {QStringLiteral("mnuClear2"), Child<QAction>(w, "mnuClearScreen")},
        {QStringLiteral("mnuSettings"), Child<QAction>(w, "mnuSettings")}, {QStringLiteral("mnuOnlineHelp"), Child<QAction>(w, "mnuOnlineHelp")}, {QStringLiteral("mnuTechInfo"), Child<QAction>(w, "mnuTechInfo")},
        {QStringLiteral("mnuFetchMail"), Child<QAction>(w, "mnuFetchMail")}, {QStringLiteral("mnuMailAccounts"), Child<QAction>(w, "mnuMailAccounts")},
        {QStringLiteral("mnuActivity"), Child<QAction>(w, "mnuActivity")}, {QStringLiteral("mnuPrintExtract"), Child<QAction>(w, "mnuPrintExtract")},
        {QStringLiteral("mnuViewFormData"), Child<QAction>(w, "mnuViewFormData")}, {QStringLiteral("mnuExit"), Child<QAction>(w, "mnuExit")},
    };
    QAction* action = items.at(item);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut().toString(), shortcut);

    QStringList titles;
    for (const QMenu* menu : w.Menus())
        titles << menu->title();
    QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"), QStringLiteral("Set&up"), QStringLiteral("&Help")}));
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
    w.SetFilebox(QStringLiteral("/mail/resp7.txt"));
    w.SelectAll();
    f.platform.clipboard = QStringLiteral("something");

    f.main->ParseResponse();

    QCOMPARE(Q(w.TextBytes()), listing);
    QCOMPARE(Q(std::string(f.state.RecordText())), record);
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
    // Faults found with real browsers, real mail and random responses.
    QTest::newRow("header names in a response") << QByteArray("Name: Ann\r\nDate: 2024-05-01\r\n\r\nComments: hi\r\n")
                                                << "--end-tag '' --label-end :" << "[SingleParse]\nEndTag=\nLabelEnd=:\n";
    QTest::newRow("textarea holding --")
        << QByteArray("form_id=order-7\naddress=12 Oak Street\nApartment 4B\n--\nSpringfield, IL 62704\nemail=zoe@example.com\n")
        << "--start-field form_id= --end-tag ''" << "[SingleParse]\nStartField=form_id=\nEndTag=\n";
    QTest::newRow("POSTDATA.ATT after an empty text part") << QByteArray("fixture:postdata-empty-text.eml")
                                                           << "--start-field form_id=" << "[SingleParse]\nStartField=form_id=\n";
    QTest::newRow("classic Mac line ends") << QByteArray("fixture:classic-mac.eml") << "--start-field item="
                                           << "[SingleParse]\nStartField=item=\n";
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "a=1\r\na=2\r\n") << "--end-tag ''"
                                     << "[SingleParse]\nEndTag=\n";
    QTest::newRow("labels by characters")
        << QByteArray("a\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9=x&\xc3\x89t\xc3\xa9=y&m=1&m=&a=caf\xc3\xa9+%E9t%E9")
        << "" << "";
    // Form tools' notifications, read by their layout with no settings (tests/layout/notifications.py).
    for (const char* tool : {"wpforms", "gravity-forms-html", "contact-form-7", "formspree", "json", "gmail-forward"})
        QTest::newRow(tool) << QByteArray("notification:") + tool << "" << "";
}

void ParseWindowTest::sameBytesAsTheCommandLine()
{
    QFETCH(QByteArray, mail);
    QFETCH(QString, options);
    QFETCH(QString, ini);
    GuiFixture f(ini.toStdString());
    const std::string path = f.home.file("mail.eml");
    const bool notification = mail.startsWith("notification:");
    if (mail.startsWith("fixture:"))
        WriteFile(path, ReadFile(std::string(KESTRUNE_MAIL_FIXTURES "/") + mail.mid(8).toStdString()));
    else if (notification)
        QCOMPARE(RunCommand("python3 -c " + ShellQuote("import sys; sys.path.insert(0, sys.argv[1]); import notifications; "
                                                       "open(sys.argv[3], 'wb').write(notifications.CASES[sys.argv[2]][0]().as_bytes())") +
                                " " + ShellQuote(KESTRUNE_NOTIFICATIONS) + " " + mail.mid(13).toStdString() + " " + ShellQuote(path),
                            f.home).status,
                 0);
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
    if (notification)
        QVERIFY2(Child<QStatusBar>(f.main, "statusBar")->currentMessage().contains(QStringLiteral(": read as ")),
                 qPrintable(Child<QStatusBar>(f.main, "statusBar")->currentMessage()));
}

// A loaded e-mail in which no response was found says why, in the words kestrune-cli uses.
void ParseWindowTest::whyNoResponseWasFound()
{
    {
        GuiFixture f("[SingleParse]\nStartField=item=\n");
        const std::string path = f.home.file("letter.eml");
        WriteFile(path, "From: ann@example.com\nSubject: Hi\n\nname=Ann\n");
        Singledisplay& w = f.main->EnsureParseWindow();
        QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
        f.main->ParseResponse();
        QCOMPARE(int(f.platform.boxes.size()), 1);
        QCOMPARE(f.platform.boxes[0].text, QStringLiteral("The First Field Label \"item=\" was not found in this e-mail."));
        const CommandRun cli = RunCommand(
            "KESTRUNE_HOME=" + ShellQuote(f.home.path()) + " " + ShellQuote(KESTRUNE_CLI) + " parse " + ShellQuote(path), f.home);
        QCOMPARE(Q(cli.err), Q("kestrune-cli: " + path + ": the First Field Label \"item=\" was not found in this e-mail\n"));
    }
    {
        GuiFixture f("");
        std::string deep = "Content-Type: text/plain\n\nname=deep\n";
        for (int i = 0; i < 150; ++i)
            deep = "From: a@example.com\nContent-Type: message/rfc822\n\n" + deep;
        const std::string path = f.home.file("deep.eml");
        WriteFile(path, deep);
        Singledisplay& w = f.main->EnsureParseWindow();
        QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
        f.main->ParseResponse();
        QVERIFY(!f.platform.boxes.empty());
        QCOMPARE(f.platform.boxes.back().text,
                 QStringLiteral("The message is nested too deeply to be read: its parts go more than 100 levels deep."));
    }
}

void ParseWindowTest::failuresShowTheirMessagesAndChangeNothing_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected");  // characters selected from the start; -1 all
    QTest::addColumn<QString>("message");
    QTest::addColumn<MsgLook>("look");
    QTest::newRow("nothing selected") << "" << "a=1&b=2" << 0 << kHighlight << kWarningBox;
    QTest::newRow("spaces selected") << "" << "   a=1" << 3 << kHighlight << kWarningBox;
    QTest::newRow("only ! line breaks") << "" << "!\n!\n" << -1 << kSpecify << kPlainBox;
    QTest::newRow("no label end") << "" << "Dear sir" << -1 << kSpecify << kPlainBox;
    QTest::newRow("label end too long") << "[SingleParse]\nLabelEnd=abcdef\nEndTag=\n" << "a=1" << -1
                                        << QStringLiteral("Label End must be one single character.") << kPlainBox;
}

void ParseWindowTest::failuresShowTheirMessagesAndChangeNothing()
{
    QFETCH(QString, ini);
    QFETCH(QString, text);
    QFETCH(int, selected);
    QFETCH(QString, message);
    QFETCH(MsgLook, look);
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
    f.state.Parsed.emplace().record = "\"old\"";

    f.main->ParseResponse();

    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text, message);
    QCOMPARE(f.platform.boxes[0].look, look);
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Kestrune LITE v4.0"));
    QVERIFY(std::string(f.state.RecordText()).empty());
    QCOMPARE(Q(w.TextBytes()), text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    QCOMPARE(w.Caption(), QStringLiteral("Parse Data"));
    QCOMPARE(f.platform.clipboardClears, 0);
    if (message.startsWith(QStringLiteral("Label End")))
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
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("1","2")"));
    QCOMPARE(ReadFile(f.state.IniFile), std::string("[SingleParse]\nLabelEnd=\n"));  // the answer is not saved

    // Cancel: no message, nothing changes.
    f.state.Settings.LabelEnd.clear();
    w.SetTextBytes("a:1");
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(int(f.platform.inputs.size()), 2);
    QVERIFY(f.platform.boxes.empty());
    QCOMPARE(Q(w.TextBytes()), QStringLiteral("a:1"));
    QVERIFY(std::string(f.state.RecordText()).empty());
}

void ParseWindowTest::longLinesAreShownCutButReadWhole()
{
    // Cuts fall after a "&" or a space where one is near, never inside a character.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString line = QString(10, u'x') + QStringLiteral("&") + QString(9, u'y') + emoji.repeated(8) + QStringLiteral("\nshort");
    const ChunkedText chunked = ChunkLongLines(line, 16);
    QCOMPARE(chunked.text.split(u'\n').first(), QString(10, u'x') + QStringLiteral("&"));
    for (const QString& block : chunked.text.split(u'\n'))
        QVERIFY(block.size() <= 16 && !block.endsWith(emoji.front()));
    QString joined = chunked.text;
    for (auto it = chunked.continuationBlocks.rbegin(); it != chunked.continuationBlocks.rend(); ++it) {
        qsizetype at = -1;
        for (int n = 0; n < *it; ++n)
            at = joined.indexOf(u'\n', at + 1);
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
    QVERIFY(std::string(f.state.RecordText()).rfind("\"caf\xc3\xa9 777\",", 0) == 0);
}

void ParseWindowTest::longTextsGiveBackTheBytesTheTextBoxGives_data()
{
    QTest::addColumn<QByteArray>("sample");  // repeated past the text box's limit
    QTest::newRow("utf-8, CR LF") << QByteArray("name=Ren\xc3\xa9" "e&city=\xe2\x82\xac\r\n");
    QTest::newRow("LF and CR alone") << QByteArray("a=1\nb=2\rc=3\r\n");
    QTest::newRow("latin-1") << QByteArray("name=Ren\xe9" "e M\xfcller\xa0x&");
    QTest::newRow("beyond U+FFFF, tab, BOM") << QByteArray("\xef\xbb\xbfsmile=\xf0\x9f\x98\x80\tend ");
    QTest::newRow("many short lines") << QByteArray("x\r\n");
}

void ParseWindowTest::longTextsGiveBackTheBytesTheTextBoxGives()
{
    QFETCH(QByteArray, sample);
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes(sample.toStdString());
    QVERIFY(!w.ShowsLongText());
    const std::string small = w.TextBytes();

    std::string big;
    std::string expected;
    while (big.size() <= (std::size_t{1} << 20)) {
        big += sample.toStdString();
        expected += small;
    }
    std::string thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += small;
    // Set from bytes the caller keeps, then from bytes it gives up (as a loaded e-mail is): the
    // same text, and a range of the bytes given, as a response section is selected.
    for (const bool taken : {false, true}) {
        w.ClearScreen();
        const std::size_t begin = sample.size() * 1000;
        const std::size_t end = sample.size() * 2000;
        if (taken) {
            w.TakeTextBytes(big, begin, end);
        } else {
            w.SetTextBytes(big);
            w.SelectRange(big, begin, end);
        }
        QVERIFY(w.ShowsLongText());
        QVERIFY(Child<LargeTextView>(w, "BigText")->isVisibleTo(&w));
        QVERIFY(!Child<QPlainTextEdit>(w, "Textbox")->isVisibleTo(&w));
        QVERIFY(w.TextBytes() == expected);
        QVERIFY(w.SelectedBytes() == thousand);
        QVERIFY(!w.IsBlank());
    }
}

void ParseWindowTest::longTextSelectedByKeysAndMouse()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    Singledisplay& w = f.main->EnsureParseWindow();
    std::string bytes = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 x\r\nSubject: caf\xc3\xa9\r\n\r\n";
    for (int i = 0; bytes.size() <= (std::size_t{1} << 20); ++i)
        bytes += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "&";
    w.SetTextBytes(bytes);
    auto* view = Child<LargeTextView>(w, "BigText");
    QVERIFY(w.ShowsLongText());
    w.FocusText();
    QVERIFY(view->hasFocus());

    auto copied = [&] {
        f.platform.clipboard.clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);  // the Edit menu's Copy
        return f.platform.clipboard;
    };
    // Shift+Right takes whole characters, also those of two UTF-16 units.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(copied(), QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    QCOMPARE(w.SelectedBytes(), bytes.substr(0, 9));

    // Down keeps the column; Shift+End ends at the line's end.
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(copied(), QString::fromUtf8("Subject: caf\xc3\xa9"));
    // Up from past the end of the shorter line above: its end; then one character further back.
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(w.SelectedBytes(), bytes.substr(10, 3));

    // Mouse: a click at the start of the first line, a Shift+click past the end of the second.
    const double line = QFontMetricsF(view->font()).height();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(1, int(line / 2) + 4));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(view->viewport()->width() - 2, int(line * 1.5) + 4));
    QCOMPARE(w.SelectedBytes(), bytes.substr(0, bytes.find("\r\n\r\n")));
    QCOMPARE(copied(), QString::fromUtf8(bytes.substr(0, bytes.find("\r\n\r\n")).c_str()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A double click selects a word.
    const double column = QFontMetricsF(view->font()).horizontalAdvance(u'M');
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(int(column * 3.5) + 4, int(line * 1.5) + 4));
    QCOMPARE(copied(), QStringLiteral("Subject"));

    // A drag selects what it passes over.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, int(line / 2) + 4));
    QVERIFY(!view->HasSelection());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(1, int(line / 2) + 4));
    const QPointF to(view->viewport()->width() - 2, line * 1.5 + 4);
    QMouseEvent drag(QEvent::MouseMove, to, view->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drag);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to.toPoint());
    QCOMPARE(w.SelectedBytes(), bytes.substr(0, bytes.find("\r\n\r\n")));

    // Page Down and Ctrl+End scroll with the cursor; Ctrl+Shift+Home selects back to the start.
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(view->verticalScrollBar()->value() > 0);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QVERIFY(w.SelectedBytes() == bytes);
}

void ParseWindowTest::longLineWrapsToTheViewsWidth()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    Singledisplay& w = f.main->EnsureParseWindow();
    std::string line;
    for (int i = 0; line.size() <= (std::size_t{1} << 20); ++i)
        line += "field" + std::to_string(i) + "=value+" + std::to_string(i) + "&";
    w.SetTextBytes(line);
    w.SelectRange(line, 5000, 5010);
    auto* view = Child<LargeTextView>(w, "BigText");
    auto* frame = qobject_cast<QMdiSubWindow*>(w.parentWidget());

    // The line is cut into screen lines of at most as many characters as fit, at least half as many
    // (cut after a "&" where one is near).
    auto fits = [&] {
        const double columns = (view->viewport()->width() - 8) / QFontMetricsF(view->font()).horizontalAdvance(u'M');
        const double pieces = static_cast<double>(view->SegmentCount());
        return columns > 16 && pieces >= line.size() / std::floor(columns) && pieces <= 2 * line.size() / std::floor(columns) + 1;
    };
    frame->resize(800, 500);
    QVERIFY(fits());
    const std::size_t wide = view->SegmentCount();
    const int top = view->verticalScrollBar()->value();
    QVERIFY(top > 0);  // the selection is on screen

    // Narrower: more, shorter pieces; the same text, selection and place in it.
    frame->resize(400, 500);
    QVERIFY(fits());
    QVERIFY(view->SegmentCount() > wide * 3 / 2);
    QVERIFY(view->verticalScrollBar()->value() > top);
    QVERIFY(w.SelectedBytes() == line.substr(5000, 10));
    QVERIFY(w.TextBytes() == line);
}

void ParseWindowTest::longEmailParsesAsTheCommandLine()
{
    // One response line of 1.5 MB whose listing is 60,000 lines: both shown in the long-text view.
    GuiFixture f("[SingleParse]\nStartField=field0=\n");
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    std::string bytes = "From: forms@example.org\r\nSubject: order\r\n\r\n";
    for (int i = 0; bytes.size() < 1500000; ++i)
        bytes += "field" + std::to_string(i) + "=caf\xc3\xa9+" + std::to_string(i) + "%2C+more&";
    bytes += "end=1\r\n";
    const std::string path = f.home.file("big.eml");
    WriteFile(path, bytes);

    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
    QVERIFY(w.ShowsLongText());
    QVERIFY(w.SelectedBytes() == bytes.substr(bytes.find("field0=")));
    QTest::keyClick(Child<LargeTextView>(w, "BigText"), Qt::Key_F12);  // Parse, from the view as from the text box

    QVERIFY(f.platform.boxes.empty());
    QVERIFY(w.Caption().endsWith(QStringLiteral(" (Parsed)")));
    QVERIFY(w.ShowsLongText());
    QVERIFY(w.TextBytes() == RunCli(f.home, "parse --listing " + ShellQuote(path)));
    QVERIFY(std::string(f.state.RecordText()) + "\r\n" == RunCli(f.home, "parse " + ShellQuote(path)));
}

void ParseWindowTest::longTextIsReadOnlyButReplaceable()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    const std::string big = std::string(std::size_t{1} << 20, 'a') + "&b=2";
    w.SetTextBytes(big);
    w.SetFilebox(QStringLiteral("/mail/a.eml"));
    auto* view = Child<LargeTextView>(w, "BigText");

    // Typing changes nothing and says why.
    QSignalSpy status(&w, &Singledisplay::statusMessage);
    for (const int key : {int(Qt::Key_X), int(Qt::Key_Backspace), int(Qt::Key_Return), int(Qt::Key_Delete)}) {
        status.clear();
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(status.size(), 1);
        QVERIFY(status.at(0).at(0).toString().contains(QStringLiteral("too long to edit")));
    }
    QVERIFY(w.TextBytes() == big);
    status.clear();
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);  // moving says nothing
    QCOMPARE(status.size(), 0);

    // Paste over a part keeps a long text long; over all of it, a short one goes back to the text box.
    w.SelectRange(big, 1, big.size() - 4);
    f.platform.clipboard = QStringLiteral("\u00e9\u20ac");
    QVERIFY(Trigger(w, "mnuPaste"));
    QVERIFY(!w.ShowsLongText());
    QCOMPARE(Q(w.TextBytes()), QString::fromUtf8("a\xc3\xa9\xe2\x82\xac&b=2"));
    QCOMPARE(Q(w.SelectedBytes()), QString::fromUtf8("a\xc3\xa9\xe2\x82\xac&b=2"));
    QVERIFY(w.FileboxText().isEmpty());
    QVERIFY(Child<QPlainTextEdit>(w, "Textbox")->isVisibleTo(&w));
    QVERIFY(!Child<QPlainTextEdit>(w, "Textbox")->isReadOnly());

    // Latin-1 text stays Latin-1 through a paste of what Latin-1 holds, and goes to UTF-8 for more.
    const std::string latin = std::string(std::size_t{1} << 20, 'x') + "\xe9";
    w.SetTextBytes(latin);
    w.SelectRange(latin, 0, 1);
    f.platform.clipboard = QString::fromUtf8("\xc3\xbc");
    QVERIFY(Trigger(w, "mnuPaste"));
    QVERIFY(w.ShowsLongText());
    QVERIFY(w.TextBytes() == "\xfc" + latin.substr(1));
    QVERIFY(w.SelectedBytes() == w.TextBytes());
    w.SelectRange(w.TextBytes(), 0, 1);
    f.platform.clipboard = QString::fromUtf8("\xe2\x82\xac");
    QVERIFY(Trigger(w, "mnuPaste"));
    QVERIFY(w.TextBytes() == "\xe2\x82\xac" + latin.substr(1, latin.size() - 2) + "\xc3\xa9");

    // Clear Screen: the empty editable text box.
    QVERIFY(Trigger(w, "mnuClearScreen"));
    QVERIFY(!w.ShowsLongText());
    QVERIFY(w.IsBlank());
    QVERIFY(w.TextBytes().empty());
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
    f.platform.clipboard = QStringLiteral("x");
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
    f.platform.clipboard = QStringLiteral("a=1\r\nb=2");
    QVERIFY(Trigger(w, "mnuPaste"));
    QCOMPARE(Q(w.TextBytes()), QStringLiteral("a=1\r\nb=2"));
    QCOMPARE(Q(w.SelectedBytes()), QStringLiteral("a=1\r\nb=2"));

    // Only the selection is replaced, then everything is selected.
    QTextCursor cursor = Child<QPlainTextEdit>(w, "Textbox")->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    Child<QPlainTextEdit>(w, "Textbox")->setTextCursor(cursor);
    f.platform.clipboard = QStringLiteral("42");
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
    w.SetCaption(QStringLiteral("/mail/a.txt"));
    w.SetFilebox(QStringLiteral("/mail/a.txt"));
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
    f.platform.clipboard = QStringLiteral("&b=2");
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Selected(w), QStringLiteral("a=1&b=2"));

    // F12 parses.
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_F12);
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("1","2")"));

    // Ctrl+A is Save As here, not Select All.
    w.SetTextBytes("abc");
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(Selected(w).isEmpty());
}

void ParseWindowTest::offCommandsAndLoneAltKeysTypeNothing()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    Singledisplay& w = f.main->EnsureParseWindow();
    auto* box = Child<QPlainTextEdit>(w, "Textbox");
    box->setFocus();
    w.SetTextBytes("name=Ann");
    box->selectAll();
    QSignalSpy status(&w, &Singledisplay::statusMessage);

    // Alt with a letter that is no access key types nothing over the selected response.
    QTest::keyClick(box, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(w.TextBytes(), std::string("name=Ann"));
    QCOMPARE(Selected(w), QStringLiteral("name=Ann"));

    // Ctrl+S before any Save As says why nothing was appended.
    QVERIFY(!Child<QAction>(w, "mnuSave")->isEnabled());
    QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.TextBytes(), std::string("name=Ann"));
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Nothing appended: choose the file with Save As first."));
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
    f.state.Parsed.emplace().record = "\"old\"";
    f.main->ParseResponse();
    QVERIFY(f.main->ParseWindow());
    QVERIFY(f.main->ParseWindow()->TextBytes().empty());
    QCOMPARE(f.main->ParseWindow()->Caption(), QStringLiteral("Parse Data"));
    QCOMPARE(f.state.Settings.EndTag, std::string(";"));
    QVERIFY(std::string(f.state.RecordText()).empty());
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
    QCOMPARE(titles(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Help")}));
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(titles(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"), QStringLiteral("Set&up"), QStringLiteral("&Help")}));
    QVERIFY(Trigger(w, "mnuClose"));
    QTRY_COMPARE(titles(), (QStringList{QStringLiteral("&File"), QStringLiteral("&Help")}));
}

void ParseWindowTest::undoBringsBackTheEmailAfterAParse()
{
    GuiFixture f("[SingleParse]\r\nStartField=item=\r\nDateOption=0\r\n");
    const std::string email = "From: a@example.com\r\nSubject: Order\r\n\r\nitem=Chair&qty=2\r\n";
    WriteFile(f.home.file("order.eml"), email);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("order.eml"))));
    f.main->ParseResponse();
    QVERIFY(w.TextBytes().rfind("Item", 0) == 0);
    QVERIFY(Trigger(w, "mnuUndo"));
    QCOMPARE(w.TextBytes(), email);
    QCOMPARE(w.Caption(), Q(f.home.file("order.eml")));
    QCOMPARE(std::string(f.state.RecordText()), std::string("\"Chair\",\"2\""));  // the record stays, to export
    // Once more: nothing of a parse left to take back; the text box's own undo has nothing either.
    QVERIFY(Trigger(w, "mnuUndo"));
    QCOMPARE(w.TextBytes(), email);
}

namespace {

// As a form script sends it through a mail server: trace and signature fields, a quoted-printable
// body with a soft line break.
const std::string kFormMail =
    "Received: from web1.example.org (web1.example.org [192.0.2.7])\r\n"
    "\tby mx.example.com with ESMTP id 4B2; Tue, 3 Mar 2026 10:15:02 +0100\r\n"
    "DKIM-Signature: v=1; a=rsa-sha256; d=example.org; s=mail; b=abc123\r\n"
    "Message-ID: <form-17@web1.example.org>\r\n"
    "Date: Tue, 3 Mar 2026 10:15:01 +0100\r\n"
    "From: Web Form <forms@example.org>\r\n"
    "To: orders@example.com\r\n"
    "Subject: =?utf-8?q?Order_from_the_caf=C3=A9?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "A response came in.\r\n"
    "\r\n"
    "name=3DZo=C3=AB Baker\r\n"
    "item=3DChair with a very long description that the mail program wra=\r\n"
    "pped\r\n"
    "qty=3D2\r\n";

const std::string kShortHeaders =
    "From: Web Form <forms@example.org>\r\n"
    "To: orders@example.com\r\n"
    "Date: Tue, 3 Mar 2026 10:15:01 +0100\r\n"
    "Subject: Order from the caf\xc3\xa9\r\n"
    "\r\n";

const std::string kBody =
    "A response came in.\r\n\r\nname=Zo\xc3\xab Baker\r\n"
    "item=Chair with a very long description that the mail program wrapped\r\nqty=2\r\n";

}  // namespace

void ParseWindowTest::showsTheHeaderLinesAMailProgramShows()
{
    GuiFixture f("[SingleParse]\r\nStartField=name=\r\nEndTag=\r\nDateOption=0\r\n");
    const std::string path = f.home.file("form.eml");
    WriteFile(path, kFormMail);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(!Child<QAction>(w, "mnuAllHeaders")->isChecked());
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
    QCOMPARE(w.TextBytes(), kShortHeaders + kBody);
    const std::string response = kBody.substr(kBody.find("name="));
    QCOMPARE(w.SelectedBytes(), response);

    // View, All Headers: every field, the response still selected; and back.
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QVERIFY(Child<QAction>(w, "mnuAllHeaders")->isChecked());
    const std::string all = w.TextBytes();
    QVERIFY(all.rfind("Received: from web1.example.org", 0) == 0);
    QVERIFY(all.find("DKIM-Signature: ") != std::string::npos);
    QVERIFY(all.find("Content-Transfer-Encoding: quoted-printable\r\n\r\nA response came in.") != std::string::npos);
    QVERIFY(all.size() > kShortHeaders.size() + kBody.size());
    QCOMPARE(all.substr(all.size() - kBody.size()), kBody);
    QCOMPARE(w.SelectedBytes(), response);
    QCOMPARE(ReadIniValue(f.state.IniFile, "Settings", "AllHeaders", "", 10), std::string("1"));
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QCOMPARE(w.TextBytes(), kShortHeaders + kBody);
    QCOMPARE(w.SelectedBytes(), response);

    // F12 takes the selection the window shows; the record, its identity and the command line's
    // parse are the same whichever headers show.
    f.main->ParseResponse();
    QVERIFY(f.platform.boxes.empty());
    QCOMPARE(std::string(f.state.RecordText()) + "\r\n", RunCli(f.home, "parse " + ShellQuote(path)));
    QCOMPARE(f.state.Parsed->identity, ResponseIdentity("<form-17@web1.example.org>", response));
    QCOMPARE(w.TextBytes(), RunCli(f.home, "parse --listing " + ShellQuote(path)));
    QVERIFY(Trigger(w, "mnuUndo"));
    QCOMPARE(w.TextBytes(), kShortHeaders + kBody);

    // A selection made by hand in the body parses the same with all headers shown.
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    const std::string text = w.TextBytes();
    w.SelectRange(text, text.find("name="), text.find("qty="));
    f.main->ParseResponse();
    QCOMPARE(std::string(f.state.RecordText()), std::string("\"Zo\xc3\xab Baker\",\"Chair with a very long description that the mail program wrapped\""));

    // The choice holds for the next e-mail and the next run.
    GuiFixture again(ReadFile(f.state.IniFile));
    WriteFile(again.home.file("form.eml"), kFormMail);
    Singledisplay& w2 = again.main->EnsureParseWindow();
    QVERIFY(Child<QAction>(w2, "mnuAllHeaders")->isChecked());
    QVERIFY(LoadEmailPath(again.state, again.platform, w2, Q(again.home.file("form.eml"))));
    QVERIFY(w2.TextBytes().rfind("Received: ", 0) == 0);
    QCOMPARE(w2.SelectedBytes(), response);

    // Text that is no message has no header lines to hide.
    WriteFile(f.home.file("plain.txt"), "Received: nothing\r\nname=x\r\n");
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("plain.txt"))));
    QCOMPARE(w.TextBytes(), std::string("Received: nothing\r\nname=x\r\n"));
}

void ParseWindowTest::allHeadersWhileAListingShows()
{
    GuiFixture f("[SingleParse]\r\nStartField=name=\r\nEndTag=\r\nDateOption=0\r\n");
    const std::string path = f.home.file("form.eml");
    WriteFile(path, kFormMail);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
    f.main->ParseResponse();
    const std::string listing = w.TextBytes();
    // The listing stays; the e-mail an Undo brings back shows every field.
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QCOMPARE(w.TextBytes(), listing);
    QVERIFY(Trigger(w, "mnuUndo"));
    QVERIFY(w.TextBytes().rfind("Received: ", 0) == 0);
    QCOMPARE(w.TextBytes().substr(w.TextBytes().size() - kBody.size()), kBody);

    // Header lines the user edited are left as they are, and the status bar says so.
    w.SetTextBytes("From: someone else\r\n" + w.TextBytes());
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QVERIFY(w.TextBytes().rfind("From: someone else\r\nReceived: ", 0) == 0);
    QVERIFY(Child<QStatusBar>(f.main, "statusBar")->currentMessage().contains(QStringLiteral("edited")));
}

void ParseWindowTest::allHeadersOnALongEmail()
{
    GuiFixture f("[SingleParse]\r\nStartField=field0=\r\n");
    std::string bytes = "Received: from a by b; Tue, 3 Mar 2026 10:15:02 +0100\r\nFrom: forms@example.org\r\n"
                        "Subject: order\r\nX-Mailer: form.cgi 2.1\r\n\r\n";
    for (int i = 0; bytes.size() < 1500000; ++i)
        bytes += "field" + std::to_string(i) + "=" + std::to_string(i) + "&";
    bytes += "end=1\r\n";
    const std::string path = f.home.file("big.eml");
    WriteFile(path, bytes);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(path)));
    QVERIFY(w.ShowsLongText());
    QVERIFY(w.TextBytes().rfind("From: forms@example.org\r\nSubject: order\r\n\r\nfield0=", 0) == 0);
    const std::string response = bytes.substr(bytes.find("field0="));
    QVERIFY(w.SelectedBytes() == response);
    QVERIFY(Trigger(w, "mnuAllHeaders"));
    QVERIFY(w.TextBytes() == bytes);
    QVERIFY(w.SelectedBytes() == response);
}

QTEST_MAIN(ParseWindowTest)
#include "test_parsewindow.moc"
