// SPDX-License-Identifier: GPL-3.0-or-later
// A form's database table from the window: F8 on a form's response, Parse All "By form" into an
// SQLite file and into a PostgreSQL server started by the test (its password from the keyring,
// else asked once and kept there), and File, View Form Data in the table window.

#include <QDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "guitest.h"
#include "app/commands/databasepassword.h"
#include "app/commands/emailloader.h"
#include "app/commands/exportcommands.h"
#include "app/dialogs/formsdialog.h"
#include "app/dialogs/openfile.h"
#include "app/displayform.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

std::string Ini(const std::string& database)
{
    return "[SingleParse]\r\nEndTag=&\r\nLabelEnd==\r\nStartField=item=\r\nDateOption=0\r\n\r\n"
           "[Form Orders]\r\nSubject=order\r\nStartField=\r\nDatabase=" + database +
           "\r\nField1=name\r\nField2=item\r\nHeading1=Kundin\r\n";
}

std::string Message(const std::string& from, const std::string& subject, const std::string& body)
{
    return "From: " + from + "\r\nTo: shop@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
           "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

QString StatusBar(const GuiFixture& f)
{
    return Child<QStatusBar>(f.main, "statusBar")->currentMessage();
}

std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

void ParseAllByForm(GuiFixture& f, const TempDir& mail)
{
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    Singledisplay& w = f.main->EnsureParseWindow();
    f.platform.chooseAnswers = {3};  // Export1, 2, 3, By form, Save As...
    QVERIFY(Trigger(w, "mnuParseAll"));
    QTRY_VERIFY(f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary")) != nullptr);
    f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary"))->accept();
    QTRY_VERIFY(!f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary")));
}

}  // namespace

class FormDataTest : public QObject {
    Q_OBJECT
private slots:
    void exportAndParseAllIntoSqliteThenViewTheTable();
    void parseAllIntoPostgresWithTheKeyringsPassword();
    void theFormsDialogKeepsAndChecksTheDatabase();
};

void FormDataTest::exportAndParseAllIntoSqliteThenViewTheTable()
{
    GuiFixture f(Ini("responses.db"));
    WriteFile(f.home.file("order.eml"), Message("Zoë <zoe@example.com>", "New Order 7", "item=Stuhl&name=Zoë"));
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("order.eml"))));
    f.main->ParseResponse();
    Export(f.state, f.platform, w, 0);
    QCOMPARE(StatusBar(f), QStringLiteral("Exported by form \"Orders\" to table \"orders\" in responses.db"));
    QVERIFY(!FileExists(f.home.file("Orders.txt")));
    Export(f.state, f.platform, w, 0);
    QCOMPARE(StatusBar(f), QStringLiteral("Not exported: already in table \"orders\" in responses.db."));

    TempDir mail;
    WriteFile(mail.file("01.eml"), Message("ann@example.com", "Order 1", "name=Ann&item=Chair"));
    WriteFile(mail.file("02.eml"), Message("bob@example.com", "Order 2", "name=Bob&item=Lamp&colour=red"));
    ParseAllByForm(f, mail);
    QCOMPARE(StatusBar(f), QStringLiteral("Parse All: 2 exported by form, 0 duplicates, 0 failed; Orders: 2"));

    QVERIFY(Trigger(f.main, "mnuViewFormData"));
    QTRY_VERIFY(f.main->TableWindow() && f.main->TableWindow()->Model()->rowCount() == 3);
    const ExtractTableModel* model = f.main->TableWindow()->Model();
    QCOMPARE(model->HeadingText(0), QStringLiteral("Kundin"));
    QCOMPARE(model->HeadingText(2), QStringLiteral("Colour"));
    QCOMPARE(model->HeadingText(4), QStringLiteral("sender"));
    QCOMPARE(model->CellText(0, 0), QStringLiteral("Zoë"));
    QCOMPARE(model->CellText(0, 4), QStringLiteral("Zoë <zoe@example.com>"));
    QCOMPARE(model->CellText(2, 2), QStringLiteral("red"));
    QCOMPARE(StatusBar(f), QStringLiteral("The table of form \"Orders\": 3 rows."));
    QCOMPARE(f.main->TableWindow()->windowTitle(), QStringLiteral("Display data: form Orders, table \"orders\" in responses.db"));
}

void FormDataTest::parseAllIntoPostgresWithTheKeyringsPassword()
{
    TempDir server;
    if (::geteuid() == 0)
        ::chmod(server.path().c_str(), 0755);
    const std::string script = KESTRUNE_POSTGRES_SCRIPT;
    const std::string port = Capture("bash '" + script + "' start '" + server.file("pg") + "' 2>&1 | tail -1");
    QVERIFY2(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos, port.c_str());
    struct Stop {
        std::string command;
        ~Stop() { [[maybe_unused]] const int stopped = std::system(command.c_str()); }  // whatever it says
    } stop{"bash '" + script + "' stop '" + server.file("pg") + "' >/dev/null 2>&1"};
    WriteFile(server.file("pgpass"), "");
    ::chmod(server.file("pgpass").c_str(), 0600);
    qputenv("PGPASSFILE", QByteArray::fromStdString(server.file("pgpass")));
    const std::string uri = "postgresql://kestrune@127.0.0.1:" + port + "/kestrune?sslmode=require";

    GuiFixture f(Ini(uri));
    f.platform.keyring[DatabaseKeyringKey(uri)] = QStringLiteral("wrong");
    f.platform.passwordAnswers = {QStringLiteral("secret")};
    TempDir mail;
    WriteFile(mail.file("01.eml"), Message("ann@example.com", "Order 1", "name=Ann&item=Chair"));
    WriteFile(mail.file("02.eml"), Message("bob@example.com", "Order 2", "name=Bob&item=Lamp"));
    ParseAllByForm(f, mail);
    // The keyring's password is refused by the server while the run goes on, which asks nothing:
    // both responses fail, not exported, to be taken again.
    QCOMPARE(StatusBar(f), QStringLiteral("Parse All: 0 exported by form, 0 duplicates, 2 failed"));
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(0));
    // The next run asks before it begins, and exports them.
    ParseAllByForm(f, mail);
    QCOMPARE(StatusBar(f), QStringLiteral("Parse All: 2 exported by form, 0 duplicates, 0 failed; Orders: 2"));
    // The keyring's password was refused: asked once, and the one typed kept in its place.
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QTRY_COMPARE(f.platform.keyring[DatabaseKeyringKey(uri)], QStringLiteral("secret"));

    // Next time the keyring's password does it, with nothing asked.
    TempDir more;
    WriteFile(more.file("02.eml"), Message("bob@example.com", "Order 2", "name=Bob&item=Lamp"));
    WriteFile(more.file("03.eml"), Message("cy@example.com", "Order 3", "name=Cy&item=Desk"));
    ParseAllByForm(f, more);
    QCOMPARE(f.platform.passwordPrompts.size(), std::size_t(1));
    QCOMPARE(StatusBar(f), QStringLiteral("Parse All: 1 exported by form, 1 duplicate, 0 failed; Orders: 1"));
    const std::string count = Capture("PGPASSWORD=secret psql -X -A -t '" + uri + "' -c 'SELECT count(*) FROM orders' 2>&1");
    QCOMPARE(QString::fromStdString(count), QStringLiteral("3"));
}

void FormDataTest::theFormsDialogKeepsAndChecksTheDatabase()
{
    GuiFixture f(Ini("responses.db") + "Table=Web Orders\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(Trigger(w, "mnuForms"));
    auto* dialog = f.main->findChild<FormsDialog*>(QStringLiteral("dlgForms"));
    QVERIFY(dialog);
    QCOMPARE(Child<QLineEdit>(dialog, "txtDatabase")->text(), QStringLiteral("responses.db"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtTable")->text(), QStringLiteral("Web Orders"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtExport")->text(), QString());
    // Saved as it is: still into the database only, no export file made up for it.
    QVERIFY(dialog->Save());
    std::string ini = ReadFile(f.home.file("kestrune.ini"));
    QVERIFY(ini.find("Database=responses.db\r\nTable=Web Orders\r\n") != std::string::npos);
    QVERIFY(ini.find("Export=") == std::string::npos);
    // A password in the URI is refused, and nothing is written.
    Child<QLineEdit>(dialog, "txtDatabase")->setText(QStringLiteral("postgresql://shop:secret@db.example.com/forms"));
    QVERIFY(!dialog->Save());
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("holds a password")));
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), ini);
}

QTEST_MAIN(FormDataTest)
#include "test_formdata.moc"
