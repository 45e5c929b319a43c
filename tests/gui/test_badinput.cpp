// SPDX-License-Identifier: GPL-3.0-or-later
// What a user can throw at the windows: binary text, a configuration file that is a folder, a
// program folder that cannot be written. No crash, no message where none is due, nothing lost.

#include <QPlainTextEdit>
#include <QtTest>

#include <csignal>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.h"
#include "guitest.h"
#include "input/emailfile.h"
#include "app/commands/emailloader.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

class BadInputTest : public QObject {
    Q_OBJECT

private slots:
    void binaryFilesLoadAndParse();
    void configurationFileThatIsAFolder();
    void programFolderThatCannotBeWritten();
    void configurationFileRefused_data();
    void configurationFileRefused();
    void emailFileThatIsNoRegularFile_data();
    void emailFileThatIsNoRegularFile();
    void exportNamesFromTheConfigurationFile();
    void settingsThatCanNeverFindAField();
    void signalDuringAnExport_data();
    void signalDuringAnExport();
};

void BadInputTest::binaryFilesLoadAndParse()
{
    GuiFixture f;
    std::mt19937 rng(5);
    std::string bytes(200000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    const std::string path = f.home.file("binary.eml");
    WriteFile(path, bytes);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, QString::fromStdString(path)));
    // The window holds what the loader made of the bytes (not UTF-8: read as windows-1252), NULs
    // included.
    QCOMPARE(w.TextBytes(), LoadEmail(path, f.state.Settings).email.text);
    w.SelectAll();
    f.main->ParseResponse();
    QVERIFY(std::string(f.state.RecordText()).find('\0') == std::string::npos);
    QVERIFY(f.platform.boxes.size() <= 1);  // at most the parser's own message
}

void BadInputTest::configurationFileThatIsAFolder()
{
    TempDir home;
    ::mkdir(home.file("kestrune.ini").c_str(), 0755);
    const ScopedEnv homeEnv("KESTRUNE_HOME", home.path());
    Mainmodule state;
    FakePlatform platform;
    {
        MDIForm1 main(state, platform);
        Singledisplay& w = main.EnsureParseWindow();
        QCOMPARE(state.Settings.EndTag, std::string("&"));  // the defaults
        QCOMPARE(Child<QAction>(w, "mnuexp0")->text(), QStringLiteral("Export1.txt"));
        state.DefaultDir = "/tmp";
        main.Exit();  // the write fails; the program ends all the same
    }
    QVERIFY(QFileInfo(QString::fromStdString(home.file("kestrune.ini"))).isDir());
    QVERIFY(platform.boxes.empty());
}

void BadInputTest::programFolderThatCannotBeWritten()
{
    TempDir outer;
    const std::string home = outer.file("home");
    ::mkdir(home.c_str(), 0755);
    if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("no permission to mount a file system here");
    const std::string ini = "[Settings]\r\nDefaultDir=/old\r\n";
    WriteFile(home + "/kestrune.ini", ini);
    WriteFile(home + "/Export1.txt", "\"kept\"\r\n");
    ::mount("tmpfs", home.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);

    const ScopedEnv homeEnv("KESTRUNE_HOME", home + "/");
    {
        Mainmodule state;
        FakePlatform platform;
        MDIForm1 main(state, platform);
        Singledisplay& w = main.EnsureParseWindow();
        w.SetTextBytes("a=1");
        w.SelectAll();
        main.ParseResponse();
        w.SetCaption(QStringLiteral("before"));
        QVERIFY(Trigger(w, "mnuexp0"));  // fails silently
        QCOMPARE(w.Caption(), QStringLiteral("before"));
        platform.saveAnswers = {QString::fromStdString(home + "/saved.txt")};
        QVERIFY(Trigger(w, "mnuSaveAS"));  // says why, Append keeps no target
        QCOMPARE(platform.boxes.size(), std::size_t(1));
        QCOMPARE(platform.boxes[0].text, QString::fromStdString("Cannot save " + home + "/saved.txt: Read-only file system (30)"));
        QVERIFY(w.SaveAsDialog().FileName.isEmpty());
        state.DefaultDir = "/new";
        platform.chooseAnswers = {3};  // the record never exported: discarded
        main.Exit();
        QCOMPARE(platform.boxes.size(), std::size_t(1));
    }
    QCOMPARE(ReadFile(home + "/Export1.txt"), std::string("\"kept\"\r\n"));
    QCOMPARE(ReadFile(home + "/kestrune.ini"), ini);
    ::umount(home.c_str());
}

// A configuration file that would block the program or fill its memory is not read: a message,
// the default settings, and the file left as it was.
void BadInputTest::configurationFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("named pipe") << "fifo" << "it is not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << "it is not a regular file";
    QTest::newRow("2 MB of blank lines") << "big" << "it is larger than 1 MB";
    QTest::newRow("a link to itself") << "loop" << "reading it fails: Too many levels of symbolic links";
}

void BadInputTest::configurationFileRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    TempDir home;
    const std::string ini = home.file("kestrune.ini");
    const std::string big = "[SingleParse]\r\nEndTag=;\r\n" + std::string(std::size_t(2) << 20, '\n');
    if (kind == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(ini.c_str(), 0600), 0);
    else if (kind == QStringLiteral("zero"))
        QCOMPARE(::symlink("/dev/zero", ini.c_str()), 0);
    else if (kind == QLatin1String("loop"))
        QCOMPARE(::symlink(ini.c_str(), ini.c_str()), 0);
    else
        WriteFile(ini, big);
    ::setenv("KESTRUNE_HOME", home.path().c_str(), 1);
    Mainmodule state;
    FakePlatform platform;
    {
        MDIForm1 main(state, platform);
        Singledisplay& w = main.EnsureParseWindow();
        QCOMPARE(state.Settings.EndTag, std::string("&"));
        QCOMPARE(Child<QAction>(w, "mnuexp0")->text(), QStringLiteral("Export1.txt"));
        QCOMPARE(platform.boxes.size(), std::size_t(1));
        QVERIFY2(platform.boxes[0].text.contains(why), qPrintable(platform.boxes[0].text));
        state.DefaultDir = "/tmp";
        main.Exit();
    }
    if (kind == QStringLiteral("big"))
        QCOMPARE(ReadFile(ini), big);
    struct stat st {};
    if (kind == QLatin1String("loop"))  // DefaultDir is not written over it
        QVERIFY(::lstat(ini.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    ::unsetenv("KESTRUNE_HOME");
}

void BadInputTest::emailFileThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("/dev/zero") << "zero";
}

// An e-mail named on the command line, or opened, that is a pipe or device: a message, no wait.
void BadInputTest::emailFileThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    GuiFixture f;
    std::string path = "/dev/zero";
    if (kind == QStringLiteral("fifo")) {
        path = f.home.file("mail.eml");
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    }
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(!LoadEmailPath(f.state, f.platform, w, QString::fromStdString(path)));
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY2(f.platform.boxes[0].text.contains(QStringLiteral("Not a regular file")), qPrintable(f.platform.boxes[0].text));
}

// The configuration file itself is refused; a Latin-1 name is used as its bytes.
void BadInputTest::exportNamesFromTheConfigurationFile()
{
    const std::string ini = "[Settings]\r\nExportFiles=kestrune.ini,caf\xe9.txt\r\n";
    GuiFixture f(ini);
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("a=1");
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(std::string(f.state.RecordText()), std::string("\"1\""));
    w.SetCaption(QStringLiteral("before"));
    QVERIFY(Trigger(w, "mnuexp0"));  // refused, silently as every failed export
    QCOMPARE(w.Caption(), QStringLiteral("before"));
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), ini);
    QVERIFY(Trigger(w, "mnuexp1"));
    QCOMPARE(ReadFile(f.home.file("caf\xe9.txt")), std::string("\"1\"\r\n"));
    QVERIFY(!FileExists(f.home.file("caf\xEF\xBF\xBD.txt")));
}

// LabelEnd equal to EndTag: a message instead of an empty record.
void BadInputTest::settingsThatCanNeverFindAField()
{
    GuiFixture f("[SingleParse]\r\nLabelEnd=&\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("a&1&b&2");
    w.SelectAll();
    f.main->ParseResponse();
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY(f.platform.boxes[0].text.contains(QStringLiteral("no field can be found")));
    QVERIFY(std::string(f.state.RecordText()).empty());
    QCOMPARE(w.TextBytes(), std::string("a&1&b&2"));  // the text stays for the settings to be changed
}

void BadInputTest::signalDuringAnExport_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Export1 of a 16 MB record in a child of this program; the signal comes once the file has begun
// to grow. The file keeps its old line and the new one whole, or its old line alone.
void BadInputTest::signalDuringAnExport()
{
    QFETCH(int, sig);
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    const std::string exportFile = f.home.file("Export1.txt");
    const std::string old = "\"kept\"\r\n";
    WriteFile(exportFile, old);
    f.state.Parsed.emplace().record = "\"" + std::string(std::size_t(16) << 20, 'x') + "\"";
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::signal(sig, SIG_DFL);  // as in the program, not the test runner's handler
        Trigger(w, "mnuexp0");
        ::_exit(0);
    }
    struct stat st {};
    int status = 0;
    bool signalled = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (!signalled && ::stat(exportFile.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(old.size())) {
            ::kill(pid, sig);
            signalled = true;
        }
        ::usleep(20);
    }
    QVERIFY2(signalled, "the export was over before the signal");
    const std::string kept = ReadFile(exportFile);
    QVERIFY2(kept == old || kept == old + std::string(f.state.RecordText()) + "\r\n", std::to_string(kept.size()).c_str());
}

QTEST_MAIN(BadInputTest)
#include "test_badinput.moc"
