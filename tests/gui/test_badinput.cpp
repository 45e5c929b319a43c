// What a user can throw at the windows: binary text, a configuration file that is a folder, a
// program folder that cannot be written. No crash, no message where none is due, nothing lost.

#include <QPlainTextEdit>
#include <QtTest>

#include <random>
#include <sys/mount.h>
#include <sys/stat.h>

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
    QVERIFY(f.state.ParsedRecord.find('\0') == std::string::npos);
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
        w.SetCaption("before");
        QVERIFY(Trigger(w, "mnuexp0"));  // fails silently
        QCOMPARE(w.Caption(), QStringLiteral("before"));
        platform.saveAnswers = {QString::fromStdString(home + "/saved.txt")};
        QVERIFY(Trigger(w, "mnuSaveAS"));  // fails silently, Append keeps no target
        QVERIFY(w.SaveAsDialog().FileName.isEmpty());
        state.DefaultDir = "/new";
        main.Exit();
        QVERIFY(platform.boxes.empty());
    }
    QCOMPARE(ReadFile(home + "/Export1.txt"), std::string("\"kept\"\r\n"));
    QCOMPARE(ReadFile(home + "/kestrune.ini"), ini);
    ::umount(home.c_str());
}

QTEST_MAIN(BadInputTest)
#include "test_badinput.moc"
