// SPDX-License-Identifier: GPL-3.0-or-later
// Forms in the window: the Forms dialog, New Form from This Response, F12 and F8 by the form
// that takes the e-mail, Parse All "By form".

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>
#include <QGuiApplication>
#include <QApplication>
#include <QAbstractButton>
#include <QScreen>
#include <QDialogButtonBox>

#include "guitest.h"
#include "app/commands/emailloader.h"
#include "app/commands/exportcommands.h"
#include "app/dialogs/formsdialog.h"
#include "app/dialogs/openfile.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

const std::string kIni =
    "[SingleParse]\r\nEndTag=&\r\nLabelEnd==\r\nStartField=item=\r\nDateOption=0\r\n\r\n"
    "[Form Orders]\r\nSubject=order\r\nStartField=\r\nExport=Orders.txt\r\nExtras=From\r\nField1=name\r\nField2=item\r\n"
    "Field3=size\r\nHeading1=Customer\r\n\r\n"
    "[Form Contact]\r\nEndTag=\r\nLabelEnd=:\r\nStartField=Name:\r\nEndMarker=-----\r\nExport=Contact.txt\r\n"
    "Field1=Name\r\nField2=Email\r\nField3=Message\r\n";

std::string Message(const std::string& from, const std::string& subject, const std::string& body)
{
    return "From: " + from + "\r\nTo: shop@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
           "\r\n";
}

QString StatusBar(const GuiFixture& f)
{
    return Child<QStatusBar>(f.main, "statusBar")->currentMessage();
}

QStringList Column(QTableWidget* table, int column)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

}  // namespace

class FormsTest : public QObject {
    Q_OBJECT
private slots:
    void theDialogEditsFieldsAndDeletesForms();
    void aNewFormFromTheResponseShown();
    void closeAsksBeforeChangesAreLost();
    void aNewFormFromANotification();
    void parseAndExportByTheFormThatTakesTheEmail();
    void parseAllByForm();
    void theDialogFitsTheScreenWithALargerFont();
};

void FormsTest::theDialogEditsFieldsAndDeletesForms()
{
    GuiFixture f(kIni + "\r\n[Form Gap]\r\nField1=a\r\nField3=c\r\n");
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(Trigger(w, "mnuForms"));
    auto* dialog = f.main->findChild<FormsDialog*>(QStringLiteral("dlgForms"));
    QVERIFY(dialog);
    // The form that cannot be used is named with its key; the others are listed.
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QVERIFY(f.platform.boxes[0].text.contains(QStringLiteral("form \"Gap\": Field2: missing")));
    auto* list = Child<QListWidget>(dialog, "lstForms");
    QCOMPARE(list->count(), 2);
    QCOMPARE(Child<QLineEdit>(dialog, "txtName")->text(), QStringLiteral("Orders"));
    auto* fields = Child<QTableWidget>(dialog, "tblFields");
    QCOMPARE(Column(fields, 0), QStringList({QStringLiteral("name"), QStringLiteral("item"), QStringLiteral("size")}));

    // A heading, "size" moved up, "item" removed, saved.
    fields->item(2, 1)->setText(QStringLiteral("Size (EU)"));
    fields->setCurrentCell(2, 0);
    Child<QPushButton>(dialog, "cmdUp")->click();
    QCOMPARE(Column(fields, 0), QStringList({QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("item")}));
    fields->setCurrentCell(2, 0);
    Child<QPushButton>(dialog, "cmdRemove")->click();
    QVERIFY(dialog->Save());
    const std::string ini = ReadFile(f.home.file("kestrune.ini"));
    QVERIFY(ini.find("Field1=name\r\nField2=size\r\nHeading1=Customer\r\nHeading2=Size (EU)\r\n") != std::string::npos);
    QVERIFY(ini.find("Field3=item") == std::string::npos);
    QVERIFY(ini.find("[Form Gap]") != std::string::npos);   // left as it was

    // Another form's export file, or a header file, is refused, and nothing is written.
    for (const char* target : {"Contact.txt", "Orders.txt.hdr"}) {
        Child<QLineEdit>(dialog, "txtExport")->setText(QString::fromUtf8(target));
        QVERIFY(!dialog->Save());
        QCOMPARE(ReadFile(f.home.file("kestrune.ini")), ini);
    }
    QVERIFY(f.platform.boxes[f.platform.boxes.size() - 2].text.contains(QStringLiteral("is of form \"Contact\" already")));
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("ends in .hdr")));
    Child<QLineEdit>(dialog, "txtExport")->setText(QStringLiteral("Orders.txt"));

    // A field twice is refused, and nothing is written.
    fields->item(1, 0)->setText(QStringLiteral(" NAME "));
    QVERIFY(!dialog->Save());
    QVERIFY(f.platform.boxes.back().text.contains(QStringLiteral("stands twice")));
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), ini);

    // Delete asks, No by default.
    list->setCurrentRow(1);
    QCOMPARE(Child<QLineEdit>(dialog, "txtName")->text(), QStringLiteral("Contact"));
    dialog->Delete();
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("[Form Contact]") != std::string::npos);
    f.platform.msgAnswers = {MsgButton::Yes};
    dialog->Delete();
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("[Form Contact]") == std::string::npos);
    QCOMPARE(list->count(), 1);
}

void FormsTest::aNewFormFromTheResponseShown()
{
    GuiFixture f("[SingleParse]\r\nEndTag=\r\nLabelEnd=:\r\nStartField=\r\nDateOption=0\r\n");
    WriteFile(f.home.file("survey.eml"),
              Message("Survey Robot <survey@forms.example>", "Survey reply",
                      "Rating: 5\r\nColour: red\r\nWhy: it is bright\r\n-- \r\nsent by a form"));
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("survey.eml"))));
    f.main->ParseResponse();  // the form is made from the e-mail, not from the listing shown now
    QVERIFY(Trigger(w, "mnuNewForm"));
    auto* dialog = f.main->findChild<FormsDialog*>(QStringLiteral("dlgForms"));
    QVERIFY(dialog);
    QCOMPARE(Child<QLineEdit>(dialog, "txtName")->text(), QStringLiteral("Form"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtFrom")->text(), QStringLiteral("survey@forms.example"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtSubject")->text(), QStringLiteral("Survey reply"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtLabelEnd")->text(), QStringLiteral(":"));
    QCOMPARE(Child<QLineEdit>(dialog, "txtExport")->text(), QStringLiteral("Form.txt"));
    QCOMPARE(Column(Child<QTableWidget>(dialog, "tblFields"), 0), QStringList({QStringLiteral("Rating"), QStringLiteral("Colour"), QStringLiteral("Why")}));
    Child<QLineEdit>(dialog, "txtName")->setText(QStringLiteral("Survey"));
    Child<QLineEdit>(dialog, "txtSubject")->setText(QStringLiteral("Survey"));
    QVERIFY(dialog->Save());
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("[Form Survey]\r\nEndTag=\r\nLabelEnd=:\r\n") != std::string::npos);
    QCOMPARE(RunCli(f.home, "forms"), std::string("Survey\tForm.txt\tfrom holds \"survey@forms.example\", subject holds "
                                                  "\"Survey\"\tRating, Colour, Why\n"));
}

// Close and Escape lose nothing unasked: unsaved changes or a new form are saved, discarded or
// kept open as the user answers; Save says it saved.
void FormsTest::closeAsksBeforeChangesAreLost()
{
    GuiFixture f(kIni);
    Singledisplay& w = f.main->EnsureParseWindow();
    const auto open = [&] {
        Trigger(w, "mnuForms");
        return QPointer<FormsDialog>(f.main->findChild<FormsDialog*>(QStringLiteral("dlgForms")));
    };
    // Nothing changed: it closes without a word.
    QPointer<FormsDialog> dialog = open();
    QVERIFY(dialog);
    dialog->close();
    QTRY_VERIFY(!dialog);
    QCOMPARE(f.platform.boxes.size(), std::size_t(0));

    // A change: Cancel (and Escape) keep the dialog open, No discards it.
    dialog = open();
    Child<QLineEdit>(dialog, "txtSubject")->setText(QStringLiteral("orders please"));
    f.platform.msgAnswers = {MsgButton::Cancel, MsgButton::Cancel};
    dialog->close();
    QCoreApplication::processEvents();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(f.platform.boxes.size(), std::size_t(1));
    QCOMPARE(f.platform.boxes[0].text, QStringLiteral("Save the changes to the form \"Orders\" before closing?"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(f.platform.boxes.size(), std::size_t(2));
    QVERIFY(dialog && dialog->isVisible());
    f.platform.msgAnswers = {MsgButton::No};
    dialog->close();
    QTRY_VERIFY(!dialog);
    QCOMPARE(ReadFile(f.home.file("kestrune.ini")), kIni);

    // A form made from a response, unchanged: Yes saves it, and then the dialog closes.
    dialog = open();
    Form learned;
    learned.name = "Survey";
    learned.settings.LabelEnd = ":";
    learned.settings.EndTag = "";
    learned.exportName = "Survey.txt";
    learned.fields = {{"Rating", {}}, {"Colour", {}}};
    dialog->ShowNewForm(learned);
    f.platform.msgAnswers = {MsgButton::Yes};
    dialog->close();
    QTRY_VERIFY(!dialog);
    QCOMPARE(f.platform.boxes.back().text, QStringLiteral("Save the new form \"Survey\" before closing?"));
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("[Form Survey]") != std::string::npos);

    // Save says so.
    dialog = open();
    Child<QLineEdit>(dialog, "txtTo")->setText(QStringLiteral("shop@example.com"));
    QVERIFY(dialog->Save());
    QCOMPARE(Child<QLabel>(dialog, "lblSaved")->text(), QStringLiteral("Form \"Orders\" saved."));
    const std::size_t asked = f.platform.boxes.size();
    dialog->close();  // saved: nothing to ask
    QTRY_VERIFY(!dialog);
    QCOMPARE(f.platform.boxes.size(), asked);
}

// A form tool's notification, with no settings: the form is pinned to its layout, needs no label
// end, and then takes the e-mail by its sender.
void FormsTest::aNewFormFromANotification()
{
    GuiFixture f("");
    std::string mail = Message("WordPress <wordpress@example.com>", "New entry", "");
    mail.replace(mail.find("text/plain"), 10, "text/html");
    mail += "<table><tr><td colspan=\"2\"><strong>Name</strong></td></tr><tr><td>&nbsp;</td><td>Zoe</td></tr>"
            "<tr><td colspan=\"2\"><strong>Time</strong></td></tr><tr><td>&nbsp;</td><td>19:30</td></tr></table>\r\n";
    WriteFile(f.home.file("entry.eml"), mail);
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("entry.eml"))));
    QVERIFY(Trigger(w, "mnuNewForm"));
    auto* dialog = f.main->findChild<FormsDialog*>(QStringLiteral("dlgForms"));
    QVERIFY(dialog);
    QCOMPARE(Child<QComboBox>(dialog, "cboLayout")->currentText(), QStringLiteral("html-table-label-row"));
    QCOMPARE(Column(Child<QTableWidget>(dialog, "tblFields"), 0), QStringList({QStringLiteral("Name"), QStringLiteral("Time")}));
    Child<QLineEdit>(dialog, "txtName")->setText(QStringLiteral("Entry"));
    Child<QLineEdit>(dialog, "txtLabelEnd")->setText(QStringLiteral(": "));  // not used by the layout: no refusal
    QVERIFY(dialog->Save());
    QVERIFY(f.platform.boxes.empty());
    QVERIFY(ReadFile(f.home.file("kestrune.ini")).find("Layout=html-table-label-row\r\n") != std::string::npos);
    dialog->close();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("entry.eml"))));
    f.main->ParseResponse();
    QCOMPARE(StatusBar(f), QStringLiteral("Parsed entry.eml by form \"Entry\": 2 fields, read as an HTML table of label rows"));
    QVERIFY(f.state.Parsed);
    QCOMPARE(f.state.Parsed->record, std::string(R"("Zoe","19:30")"));
}

void FormsTest::parseAndExportByTheFormThatTakesTheEmail()
{
    GuiFixture f(kIni);
    WriteFile(f.home.file("order.eml"),
              Message("Ann <ann@example.com>", "New Order 7", "item=Chair&name=Ann&gift=yes"));
    Singledisplay& w = f.main->EnsureParseWindow();
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("order.eml"))));
    f.main->ParseResponse();
    QCOMPARE(StatusBar(f), QStringLiteral("Parsed order.eml by form \"Orders\": 4 fields, new: gift"));
    QCOMPARE(std::string(f.state.RecordText()), std::string(R"("Ann","Chair","","yes","Ann <ann@example.com>")"));
    Export(f.state, f.platform, w, 1);  // F7: a form's record goes to the form's file all the same
    QCOMPARE(StatusBar(f), QStringLiteral("Exported by form \"Orders\" to Orders.txt (line 1); form \"Orders\": new "
                                          "field \"gift\" added"));
    QCOMPARE(ReadFile(f.home.file("Orders.txt")), std::string("\"Ann\",\"Chair\",\"\",\"yes\",\"Ann <ann@example.com>\"\r\n"));
    QCOMPARE(ReadFile(f.home.file("Orders.txt.hdr")), std::string("Customer\r\nItem\r\nSize\r\nGift\r\nFrom\r\n"));
    QVERIFY(!FileExists(f.home.file("Export2.txt")));

    // An e-mail no form takes: today's way, into the export file chosen.
    WriteFile(f.home.file("other.eml"), Message("bob@example.com", "Hello", "item=Lamp&qty=2"));
    QVERIFY(LoadEmailPath(f.state, f.platform, w, Q(f.home.file("other.eml"))));
    f.main->ParseResponse();
    QVERIFY(!f.state.Parsed || f.state.Parsed->formName.empty());
    Export(f.state, f.platform, w, 0);
    QCOMPARE(ReadFile(f.home.file("Export1.txt")), std::string("\"Lamp\",\"2\"\r\n"));
}

void FormsTest::parseAllByForm()
{
    GuiFixture f(kIni);
    TempDir mail;
    WriteFile(mail.file("01.eml"), Message("ann@example.com", "Order 1", "name=Ann&item=Chair&size=L"));
    WriteFile(mail.file("02.eml"), Message("news@example.org", "Winter sale", "<p>20% off everything</p>"));
    WriteFile(mail.file("03.eml"), Message("cy@example.com", "Contact us",
                                           "Name: Cy\r\nMessage: a table at\r\n19:30 please\r\n-----\r\nFormMail"));
    Openfile& dialog = f.main->EnsureOpenDialog();
    QVERIFY(dialog.SetDirPath(Q(mail.path())));
    Singledisplay& w = f.main->EnsureParseWindow();
    f.platform.chooseAnswers = {3};  // Export1, 2, 3, By form, Save As...
    QVERIFY(Trigger(w, "mnuParseAll"));
    QCOMPARE(f.platform.chooses.at(0).at(3), QStringLiteral("By form"));
    QTRY_VERIFY(f.main->findChild<QDialog*>(QStringLiteral("dlgParseAllSummary")) != nullptr);
    QCOMPARE(StatusBar(f), QStringLiteral("Parse All: 2 exported by form, 0 duplicates, 0 failed; Contact: 1; "
                                          "Orders: 1; 1 not form response"));
    QCOMPARE(ReadFile(f.home.file("Orders.txt")), std::string("\"Ann\",\"Chair\",\"L\",\"ann@example.com\"\r\n"));
    QCOMPARE(ReadFile(f.home.file("Contact.txt")), std::string("\"Cy\",\"\",\"a table at\r\n19:30 please\"\r\n"));
}

QTEST_MAIN(FormsTest)
#include "test_forms.moc"

void FormsTest::theDialogFitsTheScreenWithALargerFont()
{
    QFont font = QApplication::font();
    font.setPointSize(18);
    QApplication::setFont(font);
    GuiFixture f(kIni);
    f.main->show();
    FormsDialog& dialog = f.main->ShowForms();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(dialog.frameGeometry().width() <= room.width() && dialog.frameGeometry().height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4").arg(dialog.width()).arg(dialog.height()).arg(room.width()).arg(room.height())));
    // Save and Close stay whole inside it; the settings scroll instead.
    for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) {
        const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        QVERIFY2(dialog.rect().contains(inDialog), qPrintable(button->text()));
    }
    QApplication::setFont(QFont());
}
