// SPDX-License-Identifier: GPL-3.0-or-later
// The Open dialog, the e-mail loader and next/prior, on real temporary folders.

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "guitest.h"
#include "app/commands/emailloader.h"
#include "app/dialogs/openfile.h"
#include "app/platform/qtplatform.h"
#include "app/twips.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

// A folder of e-mails and the fixture whose DefaultDir points at it.
struct MailFolder {
    TempDir dir;
    MailFolder()
    {
        WriteFile(dir.file("a_crlf.eml"), "item=a\r\ncity=x\r\n");
        WriteFile(dir.file("b_lf.eml"), "item=b\ncity=x\n");
        WriteFile(dir.file("c_cr.eml"), "item=c\rcity=x\r");
        WriteFile(dir.file("d_latin1.txt"), "name=Ren\xe9\r\n");
        WriteFile(dir.file("E_UTF8.TXT"), "name=Ren\xc3\xa9\r\n");
        WriteFile(dir.file("f_empty.eml"), "");
        WriteFile(dir.file("notes.doc"), "x");
        ::mkdir(dir.file("sub").c_str(), 0755);
        WriteFile(dir.file("sub/inner.eml"), "item=inner\r\n");
    }
    std::string ini(const std::string& extra = std::string()) const
    {
        return "[Settings]\r\nDefaultDir=" + dir.path() + "\r\n" + extra;
    }
};

QStringList Entries(const QTreeWidget* list)
{
    QStringList entries;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        entries << list->topLevelItem(i)->text(0);
    return entries;
}

QString Canonical(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).canonicalFilePath();
}

}  // namespace

class OpenfileTest : public QObject {
    Q_OBJECT

private slots:
    void patternsAndLists();
    void startsOnDefaultDirWithDefaultTypes();
    void fileTypesFromTheConfiguration();
    void missingDefaultDirStaysOnTheCurrentDirectory_data();
    void missingDefaultDirStaysOnTheCurrentDirectory();
    void okLoadsTheSelectedFile_data();
    void okLoadsTheSelectedFile();
    void okWithoutSelectionAsks();
    void cancelShowsTheParseWindowAndKeepsTheSelection();
    void nextAndPrior();
    void mailboxesAndMaildirs();
    void nothingSelectedShowsTheDialog();
    void vanishedAndUnreadableFiles();
    void directoryChanges();
    void bigFileLoadsWhole();
    void resizesAndShowsSizeAndDate();
    void fileDialogFilters();
    void opensAtAUsefulSize();
    void aPathTypedInTheNameBox_data();
    void aPathTypedInTheNameBox();
    void typeAheadInTheLists();
    void maildirColumnsAndHeadings();
    void nextAfterALoadByPathStartsInItsFolder();
};

void OpenfileTest::patternsAndLists()
{
    const std::pair<QString, QStringList> patterns[] = {
        {QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}},
        {QStringLiteral("Text Files (*.txt)"), {QStringLiteral("*.txt")}},
        {QStringLiteral("Web (*.html)"), {QStringLiteral("*.html")}},
        {QStringLiteral("Mail (*.eml;*.txt)"), {QStringLiteral("*.eml"), QStringLiteral("*.txt")}},
        {QStringLiteral("Open (*.eml"), {QStringLiteral("*.eml")}},
        {QStringLiteral("*.msg"), {QStringLiteral("*.msg")}},
        {QStringLiteral(""), {QStringLiteral("*")}},
    };
    for (const auto& [entry, expected] : patterns)
        QCOMPARE(FileTypePatterns(entry), expected);
}

void OpenfileTest::startsOnDefaultDirWithDefaultTypes()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(!dialog.isVisible());  // created hidden
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Open"));
    QVERIFY(!dialog.isModal());
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->count(), 3);
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->itemText(0), QStringLiteral("All Files (*.*)"));
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->itemText(1), QStringLiteral("Text Files (*.txt)"));
    // E-mail files are always offered, after the configured types.
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->itemText(2), QStringLiteral("E-mail (*.eml)"));
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->currentIndex(), 0);
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), (QStringList{QStringLiteral("a_crlf.eml"), QStringLiteral("b_lf.eml"), QStringLiteral("c_cr.eml"), QStringLiteral("d_latin1.txt"),
                                                 QStringLiteral("E_UTF8.TXT"), QStringLiteral("f_empty.eml"), QStringLiteral("notes.doc")}));
    QCOMPARE(dialog.Directory(), Canonical(mail.dir.path()));
    QCOMPARE(QString::fromStdString(f.state.DefaultDir), Canonical(mail.dir.path()));
    QCOMPARE(dialog.SelectedIndex(), -1);
    QCOMPARE(Child<QComboBox>(dialog, "driveList")->itemText(0), QStringLiteral("/"));
    QVERIFY(Child<QPushButton>(dialog, "okButton")->isDefault());
}

void OpenfileTest::fileTypesFromTheConfiguration()
{
    MailFolder mail;
    GuiFixture f(mail.ini("FileTypes=Text (*.txt), Mail (*.eml;*.TXT),,All (*.*)\r\n"));
    Openfile& dialog = f.main->EnsureOpenDialog();
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->count(), 4);
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->itemText(1), QStringLiteral("Mail (*.eml;*.TXT)"));
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->itemText(2), QString());
    // Patterns match without regard to case.
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), (QStringList{QStringLiteral("d_latin1.txt"), QStringLiteral("E_UTF8.TXT")}));
    Child<QComboBox>(dialog, "Typebox")->setCurrentIndex(1);
    emit Child<QComboBox>(dialog, "Typebox")->activated(1);
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), (QStringList{QStringLiteral("a_crlf.eml"), QStringLiteral("b_lf.eml"), QStringLiteral("c_cr.eml"), QStringLiteral("d_latin1.txt"),
                                                 QStringLiteral("E_UTF8.TXT"), QStringLiteral("f_empty.eml")}));
}

void OpenfileTest::missingDefaultDirStaysOnTheCurrentDirectory_data()
{
    QTest::addColumn<QString>("defaultDir");
    QTest::newRow("empty") << "";
    QTest::newRow("no such folder") << "/no/such/folder";
}

void OpenfileTest::missingDefaultDirStaysOnTheCurrentDirectory()
{
    QFETCH(QString, defaultDir);
    GuiFixture f("[Settings]\r\nDefaultDir=" + defaultDir.toStdString() + "\r\n");
    Openfile& dialog = f.main->EnsureOpenDialog();
    QCOMPARE(dialog.Directory(), QDir::current().canonicalPath());
    QCOMPARE(QString::fromStdString(f.state.DefaultDir), defaultDir);
}

void OpenfileTest::okLoadsTheSelectedFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR LF") << "a_crlf.eml" << QByteArray("item=a\r\ncity=x\r\n");
    QTest::newRow("LF") << "b_lf.eml" << QByteArray("item=b\r\ncity=x\r\n");
    QTest::newRow("CR") << "c_cr.eml" << QByteArray("item=c\r\ncity=x\r\n");
    QTest::newRow("Latin-1, read as windows-1252") << "d_latin1.txt" << QByteArray("name=Ren\xc3\xa9\r\n");
    QTest::newRow("UTF-8") << "E_UTF8.TXT" << QByteArray("name=Ren\xc3\xa9\r\n");
    QTest::newRow("empty") << "f_empty.eml" << QByteArray();
}

void OpenfileTest::okLoadsTheSelectedFile()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, text);
    MailFolder mail;
    GuiFixture f(mail.ini("[SingleParse]\r\nStartField=item=\r\n"));
    f.main->ShowOpenDialog();
    Openfile& dialog = *f.main->OpenDialog();
    QVERIFY(dialog.isVisible());
    dialog.SetSelectedIndex(int(Entries(Child<QTreeWidget>(dialog, "fileList")).indexOf(entry)));
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    Singledisplay* w = f.main->ParseWindow();
    QVERIFY(w);
    const QString path = Canonical(mail.dir.path()) + QStringLiteral("/") + entry;
    QCOMPARE(QByteArray::fromStdString(w->TextBytes()), text);
    QCOMPARE(w->Caption(), path);
    QCOMPARE(w->FileboxText(), path);
    QVERIFY(f.platform.boxes.empty());
    // The response section is selected from the starting label when the text holds it.
    const std::string selected = w->SelectedBytes();
    QCOMPARE(QByteArray::fromStdString(selected), text.startsWith("item=") ? text : QByteArray());

    // Parsing the loaded file needs no more than F12.
    if (text.startsWith("item=")) {
        f.main->ParseResponse();
        QCOMPARE(w->Caption(), path + QStringLiteral(" (Parsed)"));
    }
}

void OpenfileTest::okWithoutSelectionAsks()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    f.main->ShowOpenDialog();
    Openfile& dialog = *f.main->OpenDialog();
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(int(f.platform.boxes.size()), 1);
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("Please select a file."));
    QCOMPARE(f.platform.boxes[0].look, kWarningBox);
    QCOMPARE(f.platform.boxes[0].title, QStringLiteral("Kestrune LITE v4.0"));
    QVERIFY(dialog.isVisible());
    QVERIFY(!f.main->ParseWindow());
}

void OpenfileTest::cancelShowsTheParseWindowAndKeepsTheSelection()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    f.main->ShowOpenDialog();
    Openfile& dialog = *f.main->OpenDialog();
    dialog.SetSelectedIndex(1);
    QTest::mouseClick(Child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(f.main->ParseWindow());
    QVERIFY(f.main->ParseWindow()->TextBytes().empty());  // nothing loaded
    QCOMPARE(dialog.SelectedIndex(), 1);

    // The next file counts from the cancelled selection.
    f.main->OpenAdjacentEmailFile(+1);
    QCOMPARE(f.main->ParseWindow()->TextBytes(), std::string("item=c\r\ncity=x\r\n"));
    QCOMPARE(dialog.SelectedIndex(), 2);
}

// A mailbox among the files: next and prior step through its messages before the next file, and
// stepping back into it starts at its last message. A Maildir lists its messages.
void OpenfileTest::mailboxesAndMaildirs()
{
    TempDir mail;
    auto message = [](const std::string& id, const std::string& body) {
        return "From: form@example.com\nMessage-ID: <" + id + "@example.com>\nSubject: order\n\n" + body + "\n";
    };
    WriteFile(mail.file("a.eml"), "item=a\r\n");
    WriteFile(mail.file("b.mbox"), "From form@example.com Tue May 14 09:30:00 2024\n" + message("1", "item=b1") +
                                       "\nFrom form@example.com Tue May 14 09:31:00 2024\n" +
                                       message("2", ">From here\nitem=b2") + "\n");
    WriteFile(mail.file("c.eml"), "item=c\r\n");
    GuiFixture f("[Settings]\r\nDefaultDir=" + mail.path() + "\r\n[SingleParse]\r\nStartField=item=\r\n");
    Openfile& dialog = f.main->EnsureOpenDialog();
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), (QStringList{QStringLiteral("a.eml"), QStringLiteral("b.mbox"), QStringLiteral("c.eml")}));
    dialog.SetSelectedIndex(0);
    f.main->LoadEmailFile(0);
    Singledisplay& w = *f.main->ParseWindow();
    const QString box = Canonical(mail.path()) + QStringLiteral("/b.mbox");

    const struct {
        int step;
        const char* shown;  // the text's last line
        QString caption;
    } steps[] = {
        {+1, "item=b1", box + QStringLiteral(" (message 1 of 2)")},
        {+1, "item=b2", box + QStringLiteral(" (message 2 of 2)")},
        {+1, "item=c", Canonical(mail.path()) + QStringLiteral("/c.eml")},
        {-1, "item=b2", box + QStringLiteral(" (message 2 of 2)")},  // back into the mailbox: its last message
        {-1, "item=b1", box + QStringLiteral(" (message 1 of 2)")},
    };
    for (const auto& s : steps) {
        f.main->OpenAdjacentEmailFile(s.step);
        const std::string text = w.TextBytes();
        QVERIFY2(text.find(s.shown) != std::string::npos, text.c_str());
        QCOMPARE(w.Caption(), s.caption);
    }
    QVERIFY(w.HeaderText().find("Message-ID: <1@example.com>") != std::string::npos);  // kept, not shown
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(), QStringLiteral("Loaded b.mbox (message 1 of 2)"));
    f.main->OpenAdjacentEmailFile(+1);
    QVERIFY(w.TextBytes().find("From here") != std::string::npos);  // un-escaped ">From "
    QVERIFY(f.platform.boxes.empty());

    // A Maildir lists the messages of cur and new, oldest first, and loads them as files.
    TempDir maildir;
    for (const char* folder : {"cur", "new", "tmp"})
        ::mkdir(maildir.file(folder).c_str(), 0755);
    WriteFile(maildir.file("new/1700000300.M3.host"),
              "From: =?UTF-8?Q?Ren=C3=A9e?= <renee@example.com>\nDate: Tue, 14 May 2024 09:30:00 +0000\n"
              "Subject: =?UTF-8?B?QmVzdGVsbHVuZyDigJMgVGlzY2g=?=\n\nitem=newest\n");
    WriteFile(maildir.file("cur/1700000100.M1.host:2,S"), message("1", "item=oldest"));
    WriteFile(maildir.file("tmp/1700000400.M4.host"), message("4", "item=in delivery"));
    QVERIFY(dialog.SetDirPath(Q(maildir.path())));
    const QTreeWidget* list = Child<QTreeWidget>(dialog, "fileList");
    QCOMPARE(Entries(list), (QStringList{QStringLiteral("cur/1700000100.M1.host:2,S"), QStringLiteral("new/1700000300.M3.host")}));
    // Each message shows its date, sender and subject, decoded as a mail program shows them.
    QCOMPARE(list->headerItem()->text(3), QStringLiteral("Subject"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("form@example.com"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("order"));
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("Ren\u00e9e <renee@example.com>"));
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Bestellung \u2013 Tisch"));
    QCOMPARE(list->topLevelItem(1)->text(1),
             QLocale().toString(QDateTime(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC).toLocalTime(), QLocale::ShortFormat));
    dialog.SetSelectedIndex(1);
    f.main->LoadEmailFile(1);
    QVERIFY(w.TextBytes().find("item=newest") != std::string::npos);
}

void OpenfileTest::nextAndPrior()
{
    MailFolder mail;
    GuiFixture f(mail.ini("FileTypes=Mail (*.eml)\r\n"));
    Openfile& dialog = f.main->EnsureOpenDialog();
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), (QStringList{QStringLiteral("a_crlf.eml"), QStringLiteral("b_lf.eml"), QStringLiteral("c_cr.eml"), QStringLiteral("f_empty.eml")}));
    dialog.SetSelectedIndex(1);
    f.main->LoadEmailFile(1);
    Singledisplay& w = *f.main->ParseWindow();
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    Child<QPlainTextEdit>(w, "Textbox")->setFocus();

    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_F4);  // next: c
    QCOMPARE(w.TextBytes(), std::string("item=c\r\ncity=x\r\n"));
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_F5);  // prior: b again
    QCOMPARE(w.TextBytes(), std::string("item=b\r\ncity=x\r\n"));

    // On the last entry, next changes nothing at all.
    dialog.SetSelectedIndex(3);
    f.main->LoadEmailFile(3);
    w.SetTextBytes("edited");
    const QString caption = w.Caption();
    f.main->OpenAdjacentEmailFile(+1);
    QCOMPARE(w.TextBytes(), std::string("edited"));
    QCOMPARE(w.Caption(), caption);
    QCOMPARE(dialog.SelectedIndex(), 3);
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(), QStringLiteral("Last file of the folder"));

    // Prior on the first entry changes nothing either, the selection included.
    dialog.SetSelectedIndex(0);
    f.main->OpenAdjacentEmailFile(-1);
    QCOMPARE(dialog.SelectedIndex(), 0);
    QCOMPARE(w.TextBytes(), std::string("edited"));
    QCOMPARE(w.Caption(), caption);
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(), QStringLiteral("First file of the folder"));
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(!dialog.isVisible());
    f.main->OpenAdjacentEmailFile(+1);
    QCOMPARE(w.TextBytes(), std::string("item=b\r\ncity=x\r\n"));
    QCOMPARE(Child<QStatusBar>(f.main, "statusBar")->currentMessage(), QStringLiteral("Loaded b_lf.eml (file 2 of 4)"));
}

void OpenfileTest::nothingSelectedShowsTheDialog()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    f.main->OpenAdjacentEmailFile(+1);
    QVERIFY(f.main->OpenDialog());
    QVERIFY(f.main->OpenDialog()->isVisible());
    QVERIFY(!f.main->ParseWindow());

    // Parse on a blank window shows the dialog too.
    f.main->OpenDialog()->hide();
    f.main->ParseResponse();
    QVERIFY(f.main->OpenDialog()->isVisible());
    QVERIFY(f.platform.boxes.empty());
}

void OpenfileTest::vanishedAndUnreadableFiles()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    ::unlink(mail.dir.file("b_lf.eml").c_str());  // gone since the list was filled
    dialog.SetSelectedIndex(1);
    f.main->LoadEmailFile(1);
    Singledisplay& w = *f.main->ParseWindow();
    QCOMPARE(f.platform.boxes.at(0).text,
             QStringLiteral("Cannot read ") + Canonical(mail.dir.path()) + QStringLiteral("/b_lf.eml: No such file or directory (2)"));
    QCOMPARE(f.platform.boxes.at(0).look, kWarningBox);
    QCOMPARE(w.TextBytes(), std::string("(Cannot read file)"));
    QCOMPARE(w.Caption(), Canonical(mail.dir.path()) + QStringLiteral("/b_lf.eml"));
    QVERIFY(w.FileboxText().isEmpty());

    // A file whose size does not match what can be read (as /proc files do) cannot be read whole.
    QVERIFY(!LoadEmailPath(f.state, f.platform, w, QStringLiteral("/proc/self/status")));
    QCOMPARE(f.platform.boxes.at(1).text,
             QStringLiteral("Kestrune cannot read the file.  Please use other Editor (e.g. Notepad) and copy the "
                            "text to Clipboard."));

    if (::geteuid() != 0) {
        const std::string locked = mail.dir.file("locked.eml");
        WriteFile(locked, "x=1");
        ::chmod(locked.c_str(), 0);
        QVERIFY(!LoadEmailPath(f.state, f.platform, w, QString::fromStdString(locked)));
        QCOMPARE(f.platform.boxes.back().text, QStringLiteral("Permission denied( 13)"));

        // A folder that cannot be read is refused; the lists stay where they were.
        ::chmod(mail.dir.file("sub").c_str(), 0);
        const QString before = dialog.Directory();
        QVERIFY(!dialog.SetDirPath(QString::fromStdString(mail.dir.file("sub"))));
        QCOMPARE(dialog.Directory(), before);
    }
}

void OpenfileTest::directoryChanges()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    const QString top = Canonical(mail.dir.path());

    // A click only refreshes: DefaultDir stays.
    f.state.DefaultDir = "marker";
    emit Child<QListWidget>(dialog, "dirList")->itemClicked(Child<QListWidget>(dialog, "dirList")->item(0));
    QCOMPARE(f.state.DefaultDir, std::string("marker"));

    // Opening a folder lists its files and remembers it.
    QListWidgetItem* sub = Child<QListWidget>(dialog, "dirList")->findItems(QStringLiteral("sub"), Qt::MatchEndsWith).value(0);
    QVERIFY(sub);
    emit Child<QListWidget>(dialog, "dirList")->itemActivated(sub);
    QCOMPARE(dialog.Directory(), top + QStringLiteral("/sub"));
    QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), QStringList{QStringLiteral("inner.eml")});
    QCOMPARE(QString::fromStdString(f.state.DefaultDir), top + QStringLiteral("/sub"));

    // A folder that does not exist changes nothing.
    QVERIFY(!dialog.SetDirPath(QStringLiteral("/no/such/folder")));
    QCOMPARE(dialog.Directory(), top + QStringLiteral("/sub"));

    // The root folder joins its entries without a second "/".
    QVERIFY(dialog.SetDirPath(QStringLiteral("/")));
    QCOMPARE(dialog.Directory(), QStringLiteral("/"));
    f.main->Exit();
    QCOMPARE(ReadFile(f.state.IniFile), std::string("[Settings]\r\nDefaultDir=/\r\n"));
}

void OpenfileTest::bigFileLoadsWhole()
{
    MailFolder mail;
    GuiFixture f(mail.ini("[SingleParse]\r\nStartField=item=\r\n"));
    std::string big(50u << 20, 'x');
    for (std::size_t i = 1000; i < big.size(); i += 1000)
        big[i] = '\n';
    big += "\r\nitem=last\r\n";
    WriteFile(mail.dir.file("big.eml"), big);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, QString::fromStdString(mail.dir.file("big.eml"))));
    const std::string text = w.TextBytes();
    QCOMPARE(text.size(), big.size() + std::count(big.begin(), big.end() - 13, '\n'));
    QCOMPARE(w.SelectedBytes(), std::string("item=last\r\n"));
}

void OpenfileTest::resizesAndShowsSizeAndDate()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    auto* files = Child<QTreeWidget>(dialog, "fileList");
    QCOMPARE(files->headerItem()->text(1), QStringLiteral("Size"));
    for (const char* name : {"a_crlf.eml", "f_empty.eml"}) {
        const QFileInfo info(Q(mail.dir.file(name)));
        const QTreeWidgetItem* item = files->findItems(QString::fromUtf8(name), Qt::MatchExactly).value(0);
        QVERIFY(item);
        QCOMPARE(item->text(1), QLocale().formattedDataSize(info.size()));
        QCOMPARE(item->text(2), QLocale().toString(info.lastModified(), QLocale::ShortFormat));
    }

    // Made bigger, the lists take the room and the buttons stay at the right edge.
    dialog.show();
    dialog.resize(dialog.minimumSize());
    QTRY_COMPARE(dialog.size(), dialog.minimumSize());
    const QSize designed = dialog.size();
    const QRect fileList = files->geometry();
    const QRect dirList = Child<QListWidget>(dialog, "dirList")->geometry();
    const QRect ok = Child<QPushButton>(dialog, "okButton")->geometry();
    dialog.resize(designed + QSize(400, 300));
    QTRY_COMPARE(files->height(), fileList.height() + 300);
    // The files take three quarters of the extra width, the folders one.
    QCOMPARE(files->width(), fileList.width() + 300);
    QCOMPARE(Child<QListWidget>(dialog, "dirList")->width(), dirList.width() + 100);
    QCOMPARE(Child<QListWidget>(dialog, "dirList")->x(), dirList.x() + 300);
    QCOMPARE(Child<QPushButton>(dialog, "okButton")->x(), ok.x() + 400);
    QCOMPARE(Child<QComboBox>(dialog, "Typebox")->y(), Twips(3060) + 300);
    // Never smaller than designed.
    QCOMPARE(dialog.minimumSize(), designed);
    dialog.hide();
}

void OpenfileTest::fileDialogFilters()
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Text(*.txt)|*.txt"), QStringLiteral("Text (*.txt)")},
        {QStringLiteral("Parsing Files(*.txt)|*.txt"), QStringLiteral("Parsing Files (*.txt)")},
        {QStringLiteral("Mail|*.eml;*.txt"), QStringLiteral("Mail (*.eml *.txt)")},
        {QStringLiteral("All files"), QStringLiteral("All files")},
    };
    for (const auto& [filter, shown] : cases)
        QCOMPARE(QtFileFilter(filter), shown);
}

void OpenfileTest::opensAtAUsefulSize()
{
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    dialog.show();
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Twice its designed size where the screen has the room, never past the screen.
    QCOMPARE(dialog.width(), std::min(Twips(13830), screen.width() * 9 / 10));
    QCOMPARE(dialog.height(), std::min(Twips(7260), screen.height() * 9 / 10));
    auto* files = Child<QTreeWidget>(dialog, "fileList");
    const int rows = files->viewport()->height() / files->visualItemRect(files->topLevelItem(0)).height();
    QVERIFY2(rows >= 12, qPrintable(QString::number(rows)));
    // The longest name is shown whole.
    QVERIFY(files->header()->sectionSize(0) > files->fontMetrics().horizontalAdvance(QStringLiteral("d_latin1.txt")));
    dialog.hide();
}

void OpenfileTest::aPathTypedInTheNameBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");  // the text loaded; empty: nothing
    QTest::addColumn<QStringList>("listed");  // the list afterwards; empty: not looked at
    QTest::addColumn<QString>("message");
    QTest::newRow("name") << "b_lf.eml" << "item=b\r\ncity=x\r\n" << QStringList() << "";
    QTest::newRow("relative path") << "sub/inner.eml" << "item=inner\r\n" << QStringList{QStringLiteral("inner.eml")} << "";
    QTest::newRow("folder") << "sub" << "" << QStringList{QStringLiteral("inner.eml")} << "";
    QTest::newRow("pattern") << "*.txt;*.doc" << "" << QStringList{QStringLiteral("d_latin1.txt"), QStringLiteral("E_UTF8.TXT"), QStringLiteral("notes.doc")} << "";
    QTest::newRow("missing") << "nothing.eml" << "" << QStringList() << "There is no file or folder %1/nothing.eml.";
}

void OpenfileTest::aPathTypedInTheNameBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, loaded);
    QFETCH(QStringList, listed);
    QFETCH(QString, message);
    MailFolder mail;
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    f.main->ShowOpenDialog();
    auto* box = Child<QLineEdit>(dialog, "PathBox");
    QCOMPARE(Child<QLabel>(dialog, "pathLabel")->buddy(), box);
    box->setFocus();
    box->setText(typed);
    QTest::keyClick(box, Qt::Key_Return);  // Enter presses OK, which goes by what was typed
    if (!loaded.isEmpty()) {
        QVERIFY(f.main->ParseWindow());
        QCOMPARE(QString::fromStdString(f.main->ParseWindow()->TextBytes()), loaded);
        QVERIFY(!dialog.isVisible());
    } else {
        QVERIFY(dialog.isVisible());
    }
    if (!listed.isEmpty())
        QCOMPARE(Entries(Child<QTreeWidget>(dialog, "fileList")), listed);
    if (message.isEmpty())
        QVERIFY(f.platform.boxes.empty());
    else
        QCOMPARE(f.platform.boxes.at(0).text, message.arg(Canonical(mail.dir.path())));
}

void OpenfileTest::typeAheadInTheLists()
{
    MailFolder mail;
    ::mkdir(mail.dir.file("Saved").c_str(), 0755);
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    f.main->ShowOpenDialog();
    auto* files = Child<QTreeWidget>(dialog, "fileList");
    files->setFocus();
    QTest::keyClicks(files, QStringLiteral("c_"));
    QCOMPARE(dialog.SelectedIndex(), 2);
    QCOMPARE(Child<QLineEdit>(dialog, "PathBox")->text(), QStringLiteral("c_cr.eml"));
    // Folders are indented by depth; their names are found all the same, and Enter opens one.
    auto* dirs = Child<QListWidget>(dialog, "dirList");
    dirs->setFocus();
    QTest::keyClicks(dirs, QStringLiteral("su"));
    QCOMPARE(dirs->currentItem()->text().trimmed(), QStringLiteral("sub"));
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(dirs, QStringLiteral("s"));
    QCOMPARE(dirs->currentItem()->text().trimmed(), QStringLiteral("Saved"));  // the next one with s
    QTest::keyClick(dirs, Qt::Key_Return);
    QCOMPARE(dialog.DirPath(), Canonical(mail.dir.file("Saved")));
}

void OpenfileTest::maildirColumnsAndHeadings()
{
    MailFolder mail;
    TempDir maildir;
    for (const char* folder : {"cur", "new", "tmp"})
        ::mkdir(maildir.file(folder).c_str(), 0755);
    WriteFile(maildir.file("cur/1700000100.M1.host:2,S"),
              "From: A Long Sender Name <a.long.sender.name@forms.example.com>\nSubject: "
              "An order for a garden chair and a table, with delivery\n\nitem=1\n");
    GuiFixture f(mail.ini());
    Openfile& dialog = f.main->EnsureOpenDialog();
    dialog.show();
    dialog.resize(QGuiApplication::primaryScreen()->availableGeometry().size());  // as maximised
    QVERIFY(dialog.SetDirPath(Q(maildir.path())));
    auto* list = Child<QTreeWidget>(dialog, "fileList");
    QTRY_VERIFY(list->header()->sectionSize(3) > 0);
    QCOMPARE(list->columnCount(), 4);
    // Every column within the view, the subject with room of its own.
    const int right = list->header()->sectionViewportPosition(3) + list->header()->sectionSize(3);
    QVERIFY2(right <= list->viewport()->width(), qPrintable(QStringLiteral("%1 > %2").arg(right).arg(list->viewport()->width())));
    QVERIFY(list->header()->sectionSize(3) >= list->viewport()->width() / 4);

    // Back in a plain folder: three columns, no "Subject" left over.
    QVERIFY(dialog.SetDirPath(Q(mail.dir.path())));
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Size"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("Modified"));
    dialog.hide();
}

void OpenfileTest::nextAfterALoadByPathStartsInItsFolder()
{
    MailFolder mail;
    TempDir elsewhere;
    WriteFile(elsewhere.file("x.eml"), "item=x\r\n");
    // DefaultDir names another folder; the command line names b_lf.eml.
    GuiFixture f("[Settings]\r\nDefaultDir=" + elsewhere.path() + "\r\n");
    f.state.CommandLine = Q(mail.dir.file("b_lf.eml"));
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    QTRY_VERIFY(f.main->ParseWindow());
    Singledisplay& w = *f.main->ParseWindow();
    QCOMPARE(w.TextBytes(), std::string("item=b\r\ncity=x\r\n"));
    f.main->OpenAdjacentEmailFile(+1);
    QCOMPARE(w.TextBytes(), std::string("item=c\r\ncity=x\r\n"));
    f.main->OpenAdjacentEmailFile(-1);
    f.main->OpenAdjacentEmailFile(-1);
    QCOMPARE(w.TextBytes(), std::string("item=a\r\ncity=x\r\n"));
    QVERIFY(f.main->OpenDialog() && !f.main->OpenDialog()->isVisible());

    // A file no configured type lists: a type that lists it is chosen.
    GuiFixture g("[Settings]\r\nFileTypes=Text (*.txt)\r\n");
    Singledisplay& w2 = g.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(g.state, g.platform, w2, Q(mail.dir.file("a_crlf.eml"))));
    g.main->OpenRecent(Q(mail.dir.file("a_crlf.eml")));
    QCOMPARE(Child<QComboBox>(*g.main->OpenDialog(), "Typebox")->currentText(), QStringLiteral("E-mail (*.eml)"));
    g.main->OpenAdjacentEmailFile(+1);
    QCOMPARE(w2.TextBytes(), std::string("item=b\r\ncity=x\r\n"));
}

QTEST_MAIN(OpenfileTest)
#include "test_openfile.moc"
