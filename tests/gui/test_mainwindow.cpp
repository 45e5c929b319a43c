// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: opening, first activation, command-line load, help, TechInfo and ending.

#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextBrowser>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>
#include <QMimeData>
#include <QUrl>

#include "guitest.h"
#include "core/settings.h"
#include "app/commands/emailloader.h"
#include "app/dialogs/openfile.h"
#include "app/dialogs/settingform.h"
#include "app/displayform.h"
#include "app/helpwindow.h"
#include "app/summaryview.h"
#include "app/commands/parseall.h"
#include "app/activitylist.h"
#include "app/displayform.h"
#include <QDialog>
#include <map>
#include "app/singledisplay.h"
#include "intake/runcontext.h"

using namespace kestrune;
using namespace kestrune::test;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void droppingOpensFilesFoldersAndMailboxes();
    void openingSetsTheSharedPaths();
    void startsWhereKestruneCliRefusesTheSettings();
    void menus();
    void everyCommandFromEveryWindow();
    void firstActivationShowsHowToOnce();
    void howToFitsItsTextAndCloses();
    void commandLineLoadSelectsTheResponse_data();
    void commandLineLoadSelectsTheResponse();
    void commandLineFileThatCannotBeRead();
    void commandLineWords();
    void techInfoFromEitherWindow();
    void helpFromF1AndOnlineHelp();
    void helpFindsText();
    void accessKeysAreUniqueInEveryMenu();
    void mainWindowKeysBeforeTheParseWindowOpens();
    void setupFromEitherWindow();
    void exitWritesDefaultDirOnce();
    void statusBarTellsWhatHappened();
    void childWindowsStayInside();
    void childWindowsFitTheAreaLeftByTheHowToPanel();
    void childWindowGrowsBackWhenTheFrameDoes();
    void noEmptyStripAboveTheStatusBar();
    void recentFilesAreKeptAndOpenedAgain();
};

void MainWindowTest::openingSetsTheSharedPaths()
{
    GuiFixture f("[Settings]\r\nDefaultDir=  /home/me/mail  \r\n");
    QCOMPARE(f.state.AppTitle, QStringLiteral("Kestrune LITE v4.0"));
    QCOMPARE(f.state.AppDate, QStringLiteral("(1-May-97)"));
    QCOMPARE(f.state.AppPath, f.home.path());
    QCOMPARE(f.state.IniFile, f.home.file("kestrune.ini"));
    QVERIFY(QString::fromStdString(f.state.HelpFile).endsWith(QStringLiteral("/kestrune.hlp")));
    QCOMPARE(f.state.DefaultDir, std::string("/home/me/mail  "));
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Kestrune LITE v4.0"));
    QVERIFY(!Child<QWidget>(f.main, "howToPanel")->isVisibleTo(f.main.get()));
    QVERIFY(!f.main->ParseWindow());  // no child window before the first activation
}

// The window starts from the context kestrune-cli starts from. Where kestrune-cli refuses the
// settings (no field can ever be found, Label End empty), the window starts all the same, and
// parsing says why in kestrune-cli's words (or asks for the Label End).
void MainWindowTest::startsWhereKestruneCliRefusesTheSettings()
{
    GuiFixture f("[SingleParse]\r\nLabelEnd=&\r\nEndTag=&\r\nStartField=item\r\n");
    QVERIFY(f.platform.boxes.empty());
    const Result<RunContext> loaded = LoadRunContext({f.state.AppPath, f.state.IniFile}, {});
    const Status& refusal = loaded.status();
    const RunContext& context = loaded.value();
    QVERIFY(!refusal.ok() && refusal.kind() != StatusKind::Usage);
    QCOMPARE(f.state.IniFile, context.iniFile);
    QCOMPARE(f.state.Settings.LabelEnd, context.settings.LabelEnd);
    QCOMPARE(f.state.Settings.EndTag, context.settings.EndTag);
    QCOMPARE(f.state.Settings.StartField, context.settings.StartField);

    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("item&Chair");
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QCOMPARE(f.platform.boxes[0].text, Q(refusal.Text()));
    QVERIFY(std::string(f.state.RecordText()).empty());
}

void MainWindowTest::menus()
{
    GuiFixture f;
    QStringList captions;
    for (const QAction* action : Child<QMenu>(f.main, "mnuFile")->actions())
        captions << action->text();
    QCOMPARE(captions, (QStringList{QStringLiteral("&Open Email File"), QStringLiteral("Rece&nt"), QStringLiteral("Open Next Email File"), QStringLiteral("Open Prior Email File"),
                                    QStringLiteral("Pars&e"), QStringLiteral("Parse A&ll..."), QStringLiteral("View Extract File (&Raw)"), QStringLiteral("View Extract File (&Tabulated)"),
                                    QStringLiteral("View &Form Data..."), QStringLiteral("&Print File Extract"), QStringLiteral(""), QStringLiteral("Fetch Ma&il..."), QStringLiteral("Mail &Accounts..."), QStringLiteral("&Watch Folder..."),
                                    QStringLiteral("Stop Watchin&g"), QStringLiteral("Acti&vity..."), QStringLiteral(""), QStringLiteral("&Setup"), QStringLiteral("For&ms..."), QStringLiteral(""), QStringLiteral("E&xit")}));
    // The parse window's keys, here before it is open.
    QCOMPARE(Child<QAction>(f.main, "mnuOpen")->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(Child<QAction>(f.main, "mnuOpenNext")->shortcut(), QKeySequence(Qt::Key_F4));
    QCOMPARE(Child<QAction>(f.main, "mnuOpenPrior")->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(Child<QAction>(f.main, "mnuParse")->shortcut(), QKeySequence(Qt::Key_F12));
    QCOMPARE(Child<QAction>(f.main, "mnuSetup")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QCOMPARE(Child<QMenu>(f.main, "mnuHelp")->title(), QStringLiteral("&Help"));
    QCOMPARE(Child<QAction>(f.main, "mnuOnlineHelp")->text(), QStringLiteral("Online &Help"));
    QCOMPARE(Child<QAction>(f.main, "mnuTechInfo")->text(), QStringLiteral("&TechInfo"));
}

// Every command of the main window's menus is in the parse window's too, and the table window
// shows the main window's File menu; each item there does what the main window's does.
void MainWindowTest::everyCommandFromEveryWindow()
{
    GuiFixture f;
    f.main->show();
    auto names = [](const QList<QMenu*>& menus) {
        QStringList found;
        for (const QMenu* menu : menus) {
            for (const QAction* action : menu->actions()) {
                if (!action->objectName().isEmpty())
                    found << action->objectName();
                if (action->menu())
                    found << action->menu()->objectName();
            }
        }
        return found;
    };
    const QStringList mainCommands =
        names({Child<QMenu>(f.main, "mnuFile"), Child<QMenu>(f.main, "mnuHelp")});
    // The main window's item, and the parse window's item for the same command where it is named
    // otherwise (the parse window's own Print File Extract prints its text).
    const std::map<QString, QString> inParseWindow = {{QStringLiteral("mnuOpen"), QStringLiteral("mnuOpenEmail")},  {QStringLiteral("mnuViewRaw"), QStringLiteral("mnuOpen")},
                                                       {QStringLiteral("mnuView"), QStringLiteral("mnuOpenTab")},    {QStringLiteral("mnuPrint"), QStringLiteral("mnuPrintExtract")},
                                                       {QStringLiteral("mnuSetup"), QStringLiteral("mnuSettings")}};
    Singledisplay& w = f.main->EnsureParseWindow();
    const QStringList parseCommands = names(w.Menus());
    for (const QString& command : mainCommands) {
        const auto other = inParseWindow.find(command);
        const QString name = other == inParseWindow.end() ? command : other->second;
        QVERIFY2(parseCommands.contains(name), qPrintable(command + QStringLiteral(" is not in the parse window's menus")));
    }
    // The parse window's items reach the main window's commands.
    QVERIFY(Trigger(w, "mnuFetchMail"));
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY(f.platform.boxes[0].text.startsWith(QStringLiteral("No mail server account is set up.")));
    QVERIFY(Trigger(w, "mnuPrintExtract"));
    QCOMPARE(f.platform.opens.size(), std::size_t(1));  // the extract file to print is asked for
    QVERIFY(Trigger(w, "mnuActivity"));
    QVERIFY(f.main->ActivityList() && f.main->ActivityList()->isVisible());
    f.main->ActivityList()->close();
    QVERIFY(Trigger(w, "mnuMailAccounts"));
    QTRY_VERIFY(f.main->findChild<QDialog*>(QStringLiteral("dlgMailAccounts")) && f.main->findChild<QDialog*>(QStringLiteral("dlgMailAccounts"))->isVisible());

    // The table window: the main window's File menu, Watch Folder and the activity list in it.
    WriteFile(f.home.file("t.txt"), "\"a\",\"b\"\r\n");
    f.main->ShowExtractTable(Q(f.home.file("t.txt")));
    QTRY_VERIFY(f.main->TableWindow() && f.main->TableWindow()->isVisible());
    QStringList bar;
    for (const QAction* menu : f.main->menuBar()->actions())
        bar << menu->menu()->objectName();
    QVERIFY2(bar.contains(QStringLiteral("mnuFile")), qPrintable(bar.join(u',')));
    QMenu* file = Child<QMenu>(f.main, "mnuFile");
    auto item = [file](const char* name) {
        for (QAction* action : file->actions())
            if (action->objectName() == QLatin1String(name))
                return action;
        return static_cast<QAction*>(nullptr);
    };
    emit file->aboutToShow();
    QVERIFY(!item("mnuStopWatching")->isEnabled());  // nothing watched
    f.platform.folderAnswers = {};  // Cancel
    item("mnuWatchFolder")->trigger();
    QCOMPARE(f.platform.folderFilesToo, (std::vector<bool>{true}));

    // Without a parse window (Fetch Mail opens none), the export files offered are those the
    // parse window would offer.
    {
        GuiFixture other("[Settings]\r\nExportFiles=Orders.txt,Leads.txt\r\n");
        QVERIFY(!ChooseBatchExportFile(other.state, other.platform, nullptr, QStringLiteral("Fetch Mail")));
        QVERIFY(!other.main->ParseWindow());
        Singledisplay& window = other.main->EnsureParseWindow();
        QVERIFY(!ChooseBatchExportFile(other.state, other.platform, &window, QStringLiteral("Fetch Mail")));
        QCOMPARE(other.platform.chooses.size(), std::size_t(2));
        QCOMPARE(other.platform.chooses[0], other.platform.chooses[1]);
        QCOMPARE(other.platform.chooses[0].front(), QStringLiteral("Orders.txt"));
    }

    // Exit from the parse window ends the program as the main window's does.
    f.main->setFocus();
    QVERIFY(Trigger(w, "mnuExit"));
    QVERIFY(!f.main->isVisible());
}

void MainWindowTest::firstActivationShowsHowToOnce()
{
    GuiFixture f;
    f.main->show();
    f.main->Activate();
    QVERIFY(f.state.StartupDone);
    QVERIFY(Child<QWidget>(f.main, "howToPanel")->isVisible());
    QCOMPARE(Child<QLabel>(f.main, "howToText")->text(), HowToText());
    QVERIFY(Child<QLabel>(f.main, "howToText")->text().startsWith(QStringLiteral("How to .......\n\nClick on the 'Open Email File' (Folder) button")));
    QVERIFY(Child<QLabel>(f.main, "howToText")->text().endsWith(QStringLiteral("Please read the online help for more information.")));

    Child<QWidget>(f.main, "howToPanel")->hide();
    f.main->Activate();
    QVERIFY(!Child<QWidget>(f.main, "howToPanel")->isVisible());
    QVERIFY(!f.main->ParseWindow());
}

void MainWindowTest::howToFitsItsTextAndCloses()
{
    for (const int points : {9, 16}) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
        GuiFixture f;
        f.main->resize(1024, 768);
        f.main->show();
        f.main->Activate();
        auto* panel = Child<QWidget>(f.main, "howToPanel");
        auto* text = Child<QLabel>(f.main, "howToText");
        QTRY_VERIFY(panel->isVisible());
        QCoreApplication::processEvents();
        // The whole text shows at this width and font, with no need to scroll.
        QTRY_VERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 pt: %2 < %3").arg(points).arg(text->height()).arg(text->heightForWidth(text->width()))));
        auto* scroll = Child<QScrollArea>(f.main, "howToScroll");
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        // A small window keeps most of its room for the work: the panel takes at most half.
        f.main->resize(400, 300);
        QTRY_VERIFY(panel->height() <= f.main->height() / 2);
        // Its close button hides it for good.
        QTest::mouseClick(Child<QToolButton>(f.main, "howToClose"), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        f.main->Activate();
        QVERIFY(!panel->isVisible());
    }
    QApplication::setFont(QFont());

    // Opening a table takes it away, so that it does not stand above the table.
    GuiFixture g;
    g.main->show();
    g.main->Activate();
    QTRY_VERIFY(Child<QWidget>(g.main, "howToPanel")->isVisible());
    const std::string extract = g.home.file("Export1.txt");
    WriteFile(extract, "\"a\"\r\n");
    g.main->ShowExtractTable(Q(extract));
    QTRY_VERIFY(!Child<QWidget>(g.main, "howToPanel")->isVisible());
}

void MainWindowTest::commandLineLoadSelectsTheResponse_data()
{
    QTest::addColumn<QString>("startField");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength");
    // The label stands at position 101 of a 500-character text.
    QTest::newRow("found") << "name=" << 100 << 400;
    QTest::newRow("empty label") << "" << 0 << 0;
    QTest::newRow("spaces only") << "   " << 0 << 0;
    // The text holds "name=", so this row shows that the label is matched with regard to case.
    QTest::newRow("not found") << "Name=" << 0 << 0;
}

void MainWindowTest::commandLineLoadSelectsTheResponse()
{
    QFETCH(QString, startField);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    GuiFixture f("[SingleParse]\r\nStartField=" + startField.toStdString() + "\r\n");
    // 100 + 5 + 395 = 500 characters, with the label right after the first hundred.
    const std::string text = std::string(100, 'h') + "name=" + std::string(395, 'v');
    // The space in the name checks that the path is taken whole and not cut at the first word.
    const std::string path = f.home.file("mail one.eml");
    WriteFile(path, text);
    f.state.CommandLine = QString::fromStdString(path);

    f.main->Activate();

    QVERIFY(f.state.StartupDone);
    QVERIFY(!Child<QWidget>(f.main, "howToPanel")->isVisibleTo(f.main.get()));
    Singledisplay* w = f.main->ParseWindow();
    QVERIFY(w);
    QCOMPARE(w->TextBytes(), text);
    const QTextCursor cursor = Child<QPlainTextEdit>(w, "Textbox")->textCursor();
    // Without a selection QTextCursor gives its position as the start, so for rows that expect
    // none it is the length of 0 that counts.
    QCOMPARE(cursor.selectionStart(), selectionLength ? selectionStart : cursor.position());
    QCOMPARE(cursor.selectionEnd() - cursor.selectionStart(), selectionLength);
    QCOMPARE(w->Caption(), QString::fromStdString(path));
    QCOMPARE(w->FileboxText(), QString::fromStdString(path));
    QVERIFY(f.platform.boxes.empty());
    // The status bar names the file alone, while the caption and file box carry the full path.
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(), QStringLiteral("Loaded mail one.eml"));
}

void MainWindowTest::commandLineFileThatCannotBeRead()
{
    GuiFixture f;
    const QString path = QString::fromStdString(f.home.file("gone.eml"));
    f.state.CommandLine = path;
    f.main->Activate();
    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("Cannot read ") + path + QStringLiteral(": No such file or directory (2)"));
    QCOMPARE(f.platform.boxes[0].look, kWarningBox);
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Kestrune LITE v4.0"));
    Singledisplay* w = f.main->ParseWindow();
    QVERIFY(w);
    QCOMPARE(w->TextBytes(), std::string("(Cannot read file)"));
    QCOMPARE(w->Caption(), path);
    QVERIFY(w->FileboxText().isEmpty());

    // A folder named on the command line reads as a failure too, and the program goes on.
    GuiFixture g;
    g.state.CommandLine = QString::fromStdString(g.home.path());
    g.main->Activate();
    QCOMPARE(g.platform.boxes.at(0).text, QStringLiteral("Cannot read ") + g.state.CommandLine + QStringLiteral(": Is a directory (21)"));
}

void MainWindowTest::commandLineWords()
{
    QCOMPARE(CommandLinePath({}), QString());
    QCOMPARE(CommandLinePath({QStringLiteral("   ")}), QString());
    QCOMPARE(CommandLinePath({QStringLiteral(" /mail/a b.eml ")}), QStringLiteral("/mail/a b.eml"));
    QCOMPARE(CommandLinePath({QStringLiteral("/mail/a"), QStringLiteral("b.eml")}), QStringLiteral("/mail/a b.eml"));
    QCOMPARE(CommandLinePath({QStringLiteral("\t/x ")}), QStringLiteral("\t/x"));  // only spaces are stripped
}

void MainWindowTest::techInfoFromEitherWindow()
{
    GuiFixture f;
    QVERIFY(Trigger(f.main, "mnuTechInfo"));
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuTechInfo"));
    QCOMPARE(int(f.platform.boxes.size()), 2);
    for (const auto& box : f.platform.boxes) {
        QCOMPARE(box.text, QStringLiteral("Application: Kestrune LITE v4.0 (1-May-97)"));
        QCOMPARE(box.title, QStringLiteral("TechInfo"));
        QCOMPARE(box.look, kInformationBox);
    }
}

void MainWindowTest::helpFromF1AndOnlineHelp()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    QTest::keyClick(f.main.get(), Qt::Key_F1);
    QVERIFY(f.main->Help());
    QVERIFY(f.main->Help()->isVisible());
    const QUrl shown = f.main->Help()->Browser->source();
    QCOMPARE(shown.toLocalFile(), QString::fromStdString(f.state.HelpFile));
    QVERIFY(f.main->Help()->Browser->toPlainText().contains(QStringLiteral("Kestrune")));
    f.main->Help()->hide();

    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuOnlineHelp"));
    QVERIFY(f.main->Help()->isVisible());
    QCOMPARE(f.main->Help()->Browser->source(), shown);

    // F1 opens the section of the window in use; Online Help the top.
    auto f1In = [&](QWidget* widget) {
        QApplication::setActiveWindow(widget->window());
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_F1);
        return f.main->Help()->Browser->source().fragment();
    };
    Singledisplay& parseWindow = f.main->EnsureParseWindow();
    QCOMPARE(f1In(Child<QPlainTextEdit>(parseWindow, "Textbox")), QStringLiteral("parse"));
    f.main->ShowSetup();
    QCOMPARE(f1In(f.main->SetupDialog()), QStringLiteral("setup"));
    f.main->SetupDialog()->close();
    const std::string extract = f.home.file("Export1.txt");
    WriteFile(extract, "\"a\",\"b\"\r\n");
    f.main->ShowExtractTable(Q(extract));
    Displayform* table = f.main->findChild<Displayform*>();
    QVERIFY(table);
    QCOMPARE(f1In(table->findChild<QTableView*>()), QStringLiteral("view"));
    table->ShowSummaryTab(true);
    QCOMPARE(f1In(table->Summary()), QStringLiteral("summary"));
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuOnlineHelp"));
    QCOMPARE(f.main->Help()->Browser->source().fragment(), QString());
}

// Within each menu of each window, no two items share an access key, so Alt and one letter
// always picks the item it names.
void MainWindowTest::accessKeysAreUniqueInEveryMenu()
{
    GuiFixture f;
    const std::string extract = f.home.file("Export1.txt");
    WriteFile(extract, "\"a\"\r\n");
    f.main->ShowExtractTable(Q(extract));
    Singledisplay& parseWindow = f.main->EnsureParseWindow();
    QList<QMenu*> menus = f.main->findChildren<QMenu*>();
    menus += parseWindow.findChildren<QMenu*>();
    QVERIFY(menus.size() > 8);
    auto keyOf = [](const QString& text) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&'))
                continue;
            if (text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text[i + 1].toLower();
        }
        return QChar();
    };
    for (const QMenu* menu : menus) {
        std::map<QChar, QString> taken;
        for (const QAction* action : menu->actions()) {
            const QChar key = keyOf(action->text());
            if (key.isNull() || key.isDigit())
                continue;  // the export items are numbered on purpose
            const auto [at, fresh] = taken.emplace(key, action->text());
            QVERIFY2(fresh, qPrintable(menu->objectName() + QStringLiteral(": ") + at->second + QStringLiteral(" and ") + action->text()));
        }
    }
    // The menu bars' own titles, per window.
    for (const QList<QMenu*>& bar : {parseWindow.Menus()}) {
        std::map<QChar, QString> taken;
        for (const QMenu* menu : bar)
            QVERIFY2(taken.emplace(keyOf(menu->title()), menu->title()).second, qPrintable(menu->title()));
    }
}

void MainWindowTest::mainWindowKeysBeforeTheParseWindowOpens()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    // F3 opens the Open dialog at once, as the How to panel says.
    QTest::keyClick(f.main.get(), Qt::Key_F3);
    QTRY_VERIFY(f.main->findChild<Openfile*>() && f.main->findChild<Openfile*>()->isVisible());
}

void MainWindowTest::helpFindsText()
{
    GuiFixture f;
    f.main->ShowHelp();
    HelpWindow& help = *f.main->Help();
    QVERIFY(QTest::qWaitForWindowActive(&help));
    auto* findBox = Child<QLineEdit>(help, "FindBox");
    QVERIFY(!findBox->isVisible());
    QTest::keyClick(help.Browser, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(findBox->isVisible());
    QVERIFY(findBox->hasFocus());

    QTest::keyClicks(findBox, QStringLiteral("header file"));
    QTest::keyClick(findBox, Qt::Key_Return);
    QCOMPARE(help.Browser->textCursor().selectedText().toLower(), QStringLiteral("header file"));
    const int first = help.Browser->textCursor().position();
    QTest::keyClick(findBox, Qt::Key_F3);
    QVERIFY(help.Browser->textCursor().position() > first);
    QTest::keyClick(findBox, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(help.Browser->textCursor().position(), first);

    findBox->setText(QStringLiteral("no such words zqx"));
    const int before = help.Browser->textCursor().position();
    QTest::keyClick(findBox, Qt::Key_Return);
    QCOMPARE(Child<QLabel>(help, "FindStatus")->text(), QStringLiteral("Not found"));
    QCOMPARE(help.Browser->textCursor().position(), before);

    // Escape closes the find box and leaves the help open.
    QTest::keyClick(findBox, Qt::Key_Escape);
    QVERIFY(!findBox->isVisible());
    QVERIFY(help.isVisible());
}

void MainWindowTest::setupFromEitherWindow()
{
    GuiFixture f;
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    QTest::keyClick(f.main.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(f.main->SetupDialog());
    QVERIFY(f.main->SetupDialog()->isVisible());
    QVERIFY(!f.main->SetupDialog()->isModal());
    f.main->SetupDialog()->close();
    // The dialog does not vanish within close but some time later in the event loop, so the check
    // is repeated until the pointer is null.
    QTRY_VERIFY(!f.main->SetupDialog());

    // With the first dialog gone, this one must have been made by the parse window's own entry,
    // which is named mnuSettings and not mnuSetup.
    QVERIFY(Trigger(f.main->EnsureParseWindow(), "mnuSettings"));
    QVERIFY(f.main->SetupDialog());
}

void MainWindowTest::exitWritesDefaultDirOnce()
{
    GuiFixture f;
    f.main->show();
    // The spaces on both sides are meant to be missing from the file written on exit.
    f.state.DefaultDir = "  /home/me/mail  ";
    QVERIFY(Trigger(f.main, "mnuExit"));
    QVERIFY(!f.main->isVisible());
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), std::string("[Settings]\r\nDefaultDir=/home/me/mail\r\n"));
    QVERIFY(f.platform.boxes.empty());  // nothing asks

    // The close steps do not run a second time.
    f.state.DefaultDir = "/elsewhere";
    // The folder was changed after the first close, so a second round of close steps would show up
    // as "/elsewhere" in the file.
    f.main->close();
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), std::string("[Settings]\r\nDefaultDir=/home/me/mail\r\n"));

    // Closing by the close box writes it too.
    GuiFixture g;
    g.main->show();
    g.state.DefaultDir = "/tmp";
    g.main->close();
    QCOMPARE(ReadFile(g.home.file("kestrune.ini")), std::string("[Settings]\r\nDefaultDir=/tmp\r\n"));
}

void MainWindowTest::statusBarTellsWhatHappened()
{
    GuiFixture f;
    auto* status = Child<QStatusBar>(f.main, "statusBar");
    Singledisplay& w = f.main->EnsureParseWindow();
    const std::string mail = f.home.file("r09.eml");
    std::string response = "name=Ann&city=Oslo&item=Chair&qty=2&colour=red&size=L&note=";
    response += std::string(300, 'x');
    WriteFile(mail, response + "\r\n");
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail)));
    w.SelectAll();

    f.main->ParseResponse();
    QCOMPARE(status->currentMessage(), QStringLiteral("Parsed r09.eml: 7 fields"));
    // The record, as far as a tooltip can show it.
    QCOMPARE(status->toolTip(), Q(std::string(f.state.RecordText())).left(200));
    QCOMPARE(status->toolTip().size(), 200);

    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(status->currentMessage(), QStringLiteral("Exported to Export1.txt (line 1)"));
    QVERIFY(Trigger(w, "mnuExportReversed"));
    QCOMPARE(status->currentMessage(), QStringLiteral("Fields in reversed order"));
    QVERIFY(status->toolTip().startsWith(QStringLiteral("\"xxx")));

    // A parse that finds nothing leaves no record to show.
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(status->currentMessage(), QStringLiteral("Nothing parsed: no record."));
    QVERIFY(status->toolTip().isEmpty());
    QVERIFY(Trigger(w, "mnuexp0"));
    QCOMPARE(status->currentMessage(), QStringLiteral("Nothing to export: parse a response first."));
}

void MainWindowTest::childWindowsStayInside()
{
    GuiFixture f;
    f.main->resize(1000, 700);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    f.main->Activate();
    f.main->HideHowTo();  // the area's own room is what counts here
    QCoreApplication::processEvents();
    Singledisplay& w = f.main->EnsureParseWindow();
    auto* area = Child<QMdiArea>(f.main, "mdiArea");
    QWidget* frame = w.parentWidget();
    frame->setGeometry(100, 80, 600, 400);

    // The main window shrinks: the parse window is pulled back in and made to fit, title bar
    // and scroll bar within reach.
    f.main->resize(500, 350);
    QTRY_VERIFY(area->viewport()->rect().contains(frame->geometry()));
    QVERIFY(frame->width() <= area->viewport()->width());
    QVERIFY(frame->height() <= area->viewport()->height());
}

void MainWindowTest::childWindowsFitTheAreaLeftByTheHowToPanel()
{
    GuiFixture f;
    // As large as the screen, as the main window opens, with the How to panel above the area.
    f.main->resize(QGuiApplication::primaryScreen()->size());
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    QVERIFY(Child<QWidget>(f.main, "howToPanel")->isVisible());
    const std::string extract = f.home.file("big.txt");
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "\"r" + std::to_string(i) + "\",\"x\"\r\n";
    WriteFile(extract, lines);
    f.main->ShowExtractTable(Q(extract));
    auto* area = Child<QMdiArea>(f.main, "mdiArea");
    QWidget* table = f.main->TableWindow()->parentWidget();
    QTRY_VERIFY(table->isVisible());
    // Its bottom edge, where the last rows and the horizontal scroll bar are, stays on screen.
    QVERIFY2(area->viewport()->rect().contains(table->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(table->x()).arg(table->y()).arg(table->width()).arg(table->height())
                            .arg(area->viewport()->width()).arg(area->viewport()->height())));
    // The current cell stays in view when the window is made to fit a smaller main window.
    auto* grid = Child<QTableView>(*f.main->TableWindow(), "Thegrid");
    grid->setCurrentIndex(grid->model()->index(199, 1));
    QVERIFY(grid->currentIndex().isValid());
    f.main->resize(700, 400);
    QTRY_VERIFY(table->height() <= area->viewport()->height());
    QTRY_VERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));

    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(area->viewport()->rect().contains(w.parentWidget()->geometry()));
}

void MainWindowTest::childWindowGrowsBackWhenTheFrameDoes()
{
    GuiFixture f;
    f.main->resize(1000, 700);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    f.main->Activate();
    f.main->HideHowTo();  // the area's own room is what counts here
    QCoreApplication::processEvents();
    Singledisplay& w = f.main->EnsureParseWindow();
    auto* area = Child<QMdiArea>(f.main, "mdiArea");
    QWidget* frame = w.parentWidget();
    const QSize full = frame->size();
    // It opens filling the area: no empty workspace below it.
    QCOMPARE(frame->geometry(), area->viewport()->rect());

    f.main->resize(400, 300);
    QTRY_VERIFY(frame->width() <= area->viewport()->width());
    QVERIFY(frame->width() < full.width());
    f.main->resize(1000, 700);
    QTRY_COMPARE(frame->size(), full);
    // A taller frame: it follows, still filling the area.
    f.main->resize(1000, 760);
    QTRY_COMPARE(frame->geometry(), area->viewport()->rect());

    // A size the user gives the window is the one it grows back to.
    frame->resize(500, 300);
    f.main->resize(400, 300);
    QTRY_VERIFY(frame->width() <= area->viewport()->width());
    f.main->resize(1000, 700);
    QTRY_COMPARE(frame->size(), QSize(500, 300));

    // Moved by the user, it stays where it was put while the area has room for it.
    GuiFixture g;
    g.main->resize(1000, 700);
    g.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(g.main.get()));
    g.main->Activate();
    g.main->HideHowTo();  // the area's own room is what counts here
    QWidget* moved = g.main->EnsureParseWindow().parentWidget();
    auto* gArea = Child<QMdiArea>(g.main, "mdiArea");
    QTRY_COMPARE(moved->geometry(), gArea->viewport()->rect());
    moved->setGeometry(40, 30, 600, 400);
    g.main->resize(1000, 740);
    QTRY_VERIFY(gArea->viewport()->height() > 500);
    QCoreApplication::processEvents();
    QCOMPARE(moved->geometry(), QRect(40, 30, 600, 400));
}

void MainWindowTest::noEmptyStripAboveTheStatusBar()
{
    GuiFixture f;
    f.main->resize(800, 600);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
    auto* area = Child<QMdiArea>(f.main, "mdiArea");
    const QPoint areaBottom = area->mapTo(f.main.get(), QPoint(0, area->height()));
    QCOMPARE(areaBottom.y(), f.main->statusBar()->y());
}

namespace {

// Drags the paths over the main window and drops them; returns whether the drag was accepted.
bool Drop(MDIForm1& main, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent handles the event before it returns, so the data and the events can live on the
    // stack and the answer can be read at once.
    QCoreApplication::sendEvent(&main, &enter);
    // A refused drag is never followed by a drop, so the helper stops here just as the desktop
    // would.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&main, &drop);
    return drop.isAccepted();
}

}  // namespace

void MainWindowTest::droppingOpensFilesFoldersAndMailboxes()
{
    GuiFixture f("[SingleParse]\r\nStartField=item=\r\n");
    TempDir mail;
    WriteFile(mail.file("a.eml"), "From: form\r\n\r\nitem=Chair\r\n");
    WriteFile(mail.file("b.eml"), "From: form\r\n\r\nitem=Lamp\r\n");
    std::string mbox;
    for (const char* item : {"Desk", "Bed"})
        mbox += std::string("From form Mon Dec 14 10:00:00 2026\nFrom: form\n\nitem=") + item + "\n\n";
    WriteFile(mail.file("c.mbox"), mbox);

    // One file: into the parse window.
    QVERIFY(Drop(*f.main, {Q(mail.file("b.eml"))}));
    Singledisplay& w = f.main->EnsureParseWindow();
    QCOMPARE(w.FileboxText(), Q(mail.file("b.eml")));
    QVERIFY(w.SelectedBytes().rfind("item=Lamp", 0) == 0);
    // Next goes on from it, in its folder (the Open dialog, hidden, lists it).
    QVERIFY(f.main->OpenDialog() && !f.main->OpenDialog()->isVisible());
    QCOMPARE(f.main->OpenDialog()->Entry(f.main->OpenDialog()->SelectedIndex()), QStringLiteral("b.eml"));
    f.main->OpenAdjacentEmailFile(-1);
    QVERIFY(w.SelectedBytes().rfind("item=Chair", 0) == 0);

    // A mailbox: its first message, the next ones a step away.
    QVERIFY(Drop(*f.main, {Q(mail.file("c.mbox"))}));
    QVERIFY(f.state.Mailbox);
    QCOMPARE(w.FileboxText(), Q(mail.file("c.mbox")) + QStringLiteral(" (message 1 of 2)"));

    // A folder: in the Open dialog's lists.
    QVERIFY(Drop(*f.main, {Q(mail.path())}));
    QVERIFY(f.main->OpenDialog() && f.main->OpenDialog()->isVisible());
    QCOMPARE(f.main->OpenDialog()->Count(), 3);

    // Several files: their folder listed, the first one loaded.
    QVERIFY(Drop(*f.main, {Q(mail.file("b.eml")), Q(mail.file("a.eml"))}));
    QCOMPARE(w.FileboxText(), Q(mail.file("b.eml")));
    QCOMPARE(f.main->OpenDialog()->Entry(f.main->OpenDialog()->SelectedIndex()), QStringLiteral("b.eml"));

    // Nothing local: refused.
    QMimeData text;
    text.setText(QStringLiteral("item=x"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.main.get(), &enter);
    QVERIFY(!enter.isAccepted());
}

void MainWindowTest::recentFilesAreKeptAndOpenedAgain()
{
    GuiFixture f("[SingleParse]\r\nStartField=item=\r\n");
    TempDir mail;
    for (int i = 1; i <= 9; ++i)
        WriteFile(mail.file("r" + std::to_string(i) + ".eml"), "From: a@x\r\n\r\nitem=" + std::to_string(i) + "\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    for (int i = 1; i <= 9; ++i)
        QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file("r" + std::to_string(i) + ".eml"))));
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(mail.file("r5.eml"))));  // again: first, once
    const std::vector<std::string> recent = ReadRecentFiles(f.state.IniFile);
    QCOMPARE(recent, (std::vector<std::string>{mail.file("r5.eml"), mail.file("r9.eml"), mail.file("r8.eml"),
                                               mail.file("r7.eml"), mail.file("r6.eml"), mail.file("r4.eml"),
                                               mail.file("r3.eml"), mail.file("r2.eml")}));
    // The parse window's File, Recent lists them, newest first; choosing one loads it.
    auto* menu = Child<QMenu>(w, "mnuRecent");
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().size(), 8);
    QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("&2 ") + Q(mail.file("r9.eml")));
    menu->actions().at(2)->trigger();
    QCOMPARE(w.FileboxText(), Q(mail.file("r8.eml")));
    QCOMPARE(ReadRecentFiles(f.state.IniFile).front(), mail.file("r8.eml"));
    // A folder opens in the Open dialog.
    QVERIFY(AddRecentFile(f.state.IniFile, mail.path()).ok());
    f.main->OpenRecent(Q(mail.path()));
    QCOMPARE(f.main->EnsureOpenDialog().Count(), 9);
}

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
