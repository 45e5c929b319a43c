// SPDX-License-Identifier: GPL-3.0-or-later
// The Setup dialog driven as the user drives it: typing, clicking, Save, Reset, Close.

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "core/settings.h"
#include "fakeplatform.h"
#include "findchild.h"
#include "app/dialogs/settingform.h"
#include "app/mainmodule.h"
#include "app/mdiform1.h"
#include "app/singledisplay.h"
#include "app/commands/emailloader.h"
#include "parse/parser.h"
#include "test_support.h"

using namespace kestrune;
using namespace kestrune::test;
using kestrune::test::ReadFile;
using kestrune::test::TempDir;
using kestrune::test::WriteFile;

namespace {

// Owns a shown dialog until the dialog deletes itself on close.
class OpenDialog {
public:
    explicit OpenDialog(Mainmodule& state) : dialog_(new Settingform(state, platform))
    {
        dialog_->show();
    }
    ~OpenDialog() { delete dialog_.data(); }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

    Settingform* operator->() const { return dialog_.data(); }
    Settingform* get() const { return dialog_.data(); }

    FakePlatform platform;

    // Whether the dialog is gone, once the deletions a close asked for have run.
    bool deleted() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog_.isNull();
    }

private:
    QPointer<Settingform> dialog_;
};

void Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the box's text by typing, the way the user would.
void Type(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// The deferred selection of a box that has just received the focus.
void SettleFocus()
{
    QCoreApplication::processEvents();
}

const char* const kStoredIni =
    "; kept by hand\r\n[SingleParse]\r\nLabelEnd==\r\nEndTag=&\r\nFiller=+\r\nStartField=Name\r\n"
    "DateOption=0\r\n[Settings]\r\nExportFiles=a.txt\r\n";

}  // namespace

class TestSettingform : public QObject {
    Q_OBJECT

private slots:
    void loadShowsCurrentSettings_data();
    void loadShowsCurrentSettings();
    void lineModeShowsAsAnEmptyBox_data();
    void lineModeShowsAsAnEmptyBox();
    void editIsInForceButCloseWritesNothing_data();
    void editIsInForceButCloseWritesNothing();
    void boxTextIsTrimmedExceptStartField_data();
    void boxTextIsTrimmedExceptStartField();
    void saveWritesSettingsInForceInOrder();
    void saveThatFailsSaysSoAndStaysOpen();
    void resetRestoresDefaultsButNotStartField();
    void focusSelectsTheWholeBox();
    void saveRefusesALabelEndTheParserRefuses();
    void eachSettingExplainsItself();
    void previewFollowsTheSettings();
    void previewOfTheLoadedResponse();
    void previewOfANotification();
};

void TestSettingform::loadShowsCurrentSettings_data()
{
    QTest::addColumn<double>("dateOption");
    QTest::addColumn<bool>("checked");
    QTest::newRow("date on") << 1.0 << true;
    QTest::newRow("date off") << 0.0 << false;
    QTest::newRow("other number") << 2.0 << false;
}

void TestSettingform::loadShowsCurrentSettings()
{
    QFETCH(double, dateOption);
    QFETCH(bool, checked);
    Mainmodule state;
    state.Settings.EndTag = "|";
    state.Settings.LabelEnd = ":";
    state.Settings.Filler = "\xA7";  // not UTF-8: the box cannot show it faithfully
    state.Settings.StartField = "  Name ";
    state.Settings.DateOption = dateOption;

    OpenDialog dialog(state);
    QCOMPARE(dialog->windowTitle(), QString(QStringLiteral("Setup")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox0")->text(), QString(QStringLiteral("|")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox1")->text(), QString(QStringLiteral(":")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox3")->text(), QString(QStringLiteral("  Name ")));
    QCOMPARE(Child<QCheckBox>(dialog.get(), "Dateoption")->isChecked(), checked);

    // Only the user's edits change settings; opening the dialog does not.
    QCOMPARE(state.Settings.Filler, std::string("\xA7"));
    QCOMPARE(state.Settings.StartField, std::string("  Name "));
    QCOMPARE(state.Settings.DateOption, dateOption);
}

void TestSettingform::lineModeShowsAsAnEmptyBox_data()
{
    // What a parse left in EndTag, what the box shows, what the user types, what is then in force.
    QTest::addColumn<QString>("endTag");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("inForce");
    QTest::newRow("line mode, & typed") << "\r\n" << "" << "&" << "&";
    QTest::newRow("line mode, nothing typed") << "\r\n" << "" << "" << "\r\n";
    QTest::newRow("& shown, | typed after it") << "&" << "&" << "|" << "&|";
}

void TestSettingform::lineModeShowsAsAnEmptyBox()
{
    QFETCH(QString, endTag);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, inForce);
    Mainmodule state;
    state.Settings.EndTag = endTag.toStdString();
    OpenDialog dialog(state);
    auto* box = Child<QLineEdit>(dialog.get(), "Settingbox0");
    QCOMPARE(box->text(), shown);
    if (!typed.isEmpty()) {
        // Typed into the box as it stands, without selecting anything first.
        box->setFocus();
        box->end(false);
        QTest::keyClicks(box, typed);
    }
    QCOMPARE(QString::fromStdString(state.Settings.EndTag), inForce);
}

void TestSettingform::editIsInForceButCloseWritesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "button";
    QTest::newRow("close box") << "box";
    QTest::newRow("Escape") << "escape";
}

void TestSettingform::editIsInForceButCloseWritesNothing()
{
    QFETCH(QString, how);
    TempDir dir;
    Mainmodule state;
    state.IniFile = dir.file("kestrune.ini");
    WriteFile(state.IniFile, kStoredIni);
    state.Settings = LoadParseSettings(state.IniFile);

    OpenDialog dialog(state);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Clicking into the box selects its "&", so the typed character replaces it.
    QTest::mouseClick(Child<QLineEdit>(dialog.get(), "Settingbox0"), Qt::LeftButton);
    SettleFocus();
    QTest::keyClicks(Child<QLineEdit>(dialog.get(), "Settingbox0"), QStringLiteral("|"));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox0")->text(), QString(QStringLiteral("|")));
    QCOMPARE(state.Settings.EndTag, std::string("|"));

    if (how == QStringLiteral("button"))
        Click(Child<QPushButton>(dialog.get(), "closeButton"));
    else if (how == QStringLiteral("box"))
        dialog->close();
    else
        QTest::keyClick(Child<QLineEdit>(dialog.get(), "Settingbox0"), Qt::Key_Escape);

    QVERIFY(dialog.deleted());
    QCOMPARE(state.Settings.EndTag, std::string("|"));
    QCOMPARE(ReadFile(state.IniFile), std::string(kStoredIni));
}

void TestSettingform::boxTextIsTrimmedExceptStartField_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("inForce");
    QTest::addColumn<QByteArray>("readBack");  // after Save and a fresh read of the file
    QTest::newRow("end tag of spaces") << 0 << "   " << QByteArray("") << QByteArray("");
    QTest::newRow("label end of spaces") << 1 << " " << QByteArray("") << QByteArray("");
    QTest::newRow("filler of spaces") << 2 << "  " << QByteArray("") << QByteArray("");
    QTest::newRow("end tag padded") << 0 << " ~~ " << QByteArray("~~") << QByteArray("~~");
    QTest::newRow("label end padded") << 1 << "  :" << QByteArray(":") << QByteArray(":");
    QTest::newRow("filler padded") << 2 << "_  " << QByteArray("_") << QByteArray("_");
    // Saved as typed; reading a key back drops leading spaces only.
    QTest::newRow("start field padded")
        << 3 << "  Dear Sir  " << QByteArray("  Dear Sir  ") << QByteArray("Dear Sir  ");
    QTest::newRow("start field of spaces") << 3 << "  " << QByteArray("  ") << QByteArray("");
}

void TestSettingform::boxTextIsTrimmedExceptStartField()
{
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QByteArray, inForce);
    QFETCH(QByteArray, readBack);
    TempDir dir;
    Mainmodule state;
    state.IniFile = dir.file("kestrune.ini");
    state.Settings.StartField = "Name";

    auto field = [box](ParseSettings& s) -> std::string& {
        switch (box) {
        case 0: return s.EndTag;
        case 1: return s.LabelEnd;
        case 2: return s.Filler;
        default: return s.StartField;
        }
    };

    OpenDialog dialog(state);
    Type(Child<QLineEdit>(dialog.get(), QStringLiteral("Settingbox%1").arg(static_cast<std::size_t>(box))), typed);
    QCOMPARE(field(state.Settings), inForce.toStdString());

    Click(Child<QPushButton>(dialog.get(), "saveButton"));
    QVERIFY(dialog.deleted());
    ParseSettings saved = LoadParseSettings(state.IniFile);
    QCOMPARE(field(saved), readBack.toStdString());  // empty stays empty, not the default
}

void TestSettingform::saveWritesSettingsInForceInOrder()
{
    TempDir dir;
    Mainmodule state;
    state.IniFile = dir.file("kestrune.ini");

    OpenDialog dialog(state);
    Type(Child<QLineEdit>(dialog.get(), "Settingbox3"), QStringLiteral(" From: "));
    QTest::mouseClick(Child<QCheckBox>(dialog.get(), "Dateoption"), Qt::LeftButton);
    QVERIFY(Child<QCheckBox>(dialog.get(), "Dateoption")->isChecked());
    QCOMPARE(state.Settings.DateOption, 1.0);

    // A parse while the dialog is open turns an empty end tag into CR LF and keeps the label end
    // it asked for; Save writes those, not what the boxes show.
    Type(Child<QLineEdit>(dialog.get(), "Settingbox0"), QStringLiteral(""));
    Type(Child<QLineEdit>(dialog.get(), "Settingbox1"), QStringLiteral(""));
    state.Settings.EndTag = "\r\n";
    state.Settings.LabelEnd = ":";

    Click(Child<QPushButton>(dialog.get(), "saveButton"));
    QVERIFY(dialog.deleted());
    QCOMPARE(ReadFile(state.IniFile),
             std::string("[SingleParse]\r\nLabelEnd=:\r\nEndTag=\r\nFiller=+\r\n"
                         "StartField= From: \r\nDateOption=1\r\n"));
    QCOMPARE(LoadParseSettings(state.IniFile).EndTag, std::string());  // line mode again
}

void TestSettingform::saveThatFailsSaysSoAndStaysOpen()
{
    TempDir dir;
    Mainmodule state;
    state.IniFile = dir.file("gone/kestrune.ini");  // its folder is missing: nothing can be written

    OpenDialog dialog(state);
    Type(Child<QLineEdit>(dialog.get(), "Settingbox1"), QStringLiteral(":"));
    Click(Child<QPushButton>(dialog.get(), "saveButton"));
    QVERIFY(!dialog.deleted());
    QCOMPARE(dialog.platform.boxes.size(), std::size_t(1));
    QCOMPARE(dialog.platform.boxes[0].text,
             QStringLiteral("Cannot save the settings to ") + QString::fromStdString(state.IniFile) +
                 QStringLiteral(": No such file or directory (2)"));
    QCOMPARE(state.Settings.LabelEnd, std::string(":"));  // still in force for this run
}

void TestSettingform::resetRestoresDefaultsButNotStartField()
{
    TempDir dir;
    Mainmodule state;
    state.IniFile = dir.file("kestrune.ini");
    WriteFile(state.IniFile, kStoredIni);
    state.Settings.EndTag = "|";
    state.Settings.LabelEnd = ":";
    state.Settings.Filler = "_";
    state.Settings.StartField = " Name: ";
    state.Settings.DateOption = 1;

    OpenDialog dialog(state);
    Click(Child<QPushButton>(dialog.get(), "resetButton"));

    QVERIFY(!dialog.deleted());
    QVERIFY(dialog->isVisible());
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox0")->text(), QString(QStringLiteral("&")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox1")->text(), QString(QStringLiteral("=")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox2")->text(), QString(QStringLiteral("+")));
    QCOMPARE(Child<QLineEdit>(dialog.get(), "Settingbox3")->text(), QString(QStringLiteral(" Name: ")));
    QVERIFY(!Child<QCheckBox>(dialog.get(), "Dateoption")->isChecked());

    Click(Child<QPushButton>(dialog.get(), "closeButton"));
    QVERIFY(dialog.deleted());
    const ParseSettings& s = state.Settings;
    QCOMPARE(s.EndTag, std::string("&"));
    QCOMPARE(s.LabelEnd, std::string("="));
    QCOMPARE(s.Filler, std::string("+"));
    QCOMPARE(s.DateOption, 0.0);
    QCOMPARE(s.StartField, std::string(" Name: "));
    QCOMPARE(ReadFile(state.IniFile), std::string(kStoredIni));
}

void TestSettingform::focusSelectsTheWholeBox()
{
    Mainmodule state;
    state.Settings.EndTag = "abc";
    state.Settings.LabelEnd = "xyz";
    state.Settings.StartField = "Form_id=";

    OpenDialog dialog(state);
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    SettleFocus();
    auto expectSelected = [&](int box, const char* whole) {
        QLineEdit* edit = Child<QLineEdit>(dialog.get(), QStringLiteral("Settingbox%1").arg(static_cast<std::size_t>(box)));
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->selectionStart(), 0);
        QCOMPARE(edit->selectedText(), QString::fromUtf8(whole));
    };

    // The dialog opens with the first box in focus.
    expectSelected(0, "abc");
    QTest::keyClick(Child<QLineEdit>(dialog.get(), "Settingbox0"), Qt::Key_Tab);
    SettleFocus();
    expectSelected(1, "xyz");
    // A click selects the whole text too, so that what is typed replaces it.
    auto* startField = Child<QLineEdit>(dialog.get(), "Settingbox3");
    QTest::mouseClick(startField, Qt::LeftButton, {}, startField->rect().center());
    SettleFocus();
    expectSelected(3, "Form_id=");
    QTest::keyClicks(startField, QStringLiteral("name="));
    QCOMPARE(startField->text(), QStringLiteral("name="));
    QCOMPARE(state.Settings.StartField, std::string("name="));
}

void TestSettingform::saveRefusesALabelEndTheParserRefuses()
{
    TempDir home;
    Mainmodule state;
    state.IniFile = home.file("kestrune.ini");
    OpenDialog dialog(state);
    Type(Child<QLineEdit>(dialog.get(), "Settingbox1"), QStringLiteral("=="));
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "saveButton"), Qt::LeftButton);
    QCOMPARE(int(dialog.platform.boxes.size()), 1);
    QVERIFY(dialog.platform.boxes[0].text.startsWith(QStringLiteral("Label End must be one single character.")));
    QVERIFY(dialog->isVisible());
    QVERIFY(!FileExists(state.IniFile));

    Type(Child<QLineEdit>(dialog.get(), "Settingbox1"), QStringLiteral(":"));
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "saveButton"), Qt::LeftButton);
    QCOMPARE(int(dialog.platform.boxes.size()), 1);
    QVERIFY(ReadFile(state.IniFile).find("LabelEnd=:") != std::string::npos);
}

void TestSettingform::eachSettingExplainsItself()
{
    Mainmodule state;
    state.Settings.EndTag = "&";
    OpenDialog dialog(state);
    for (const char* name : {"Settingbox0", "Settingbox1", "Settingbox2", "Settingbox3", "Dateoption",
                             "settingLabel0", "settingLabel3"})
        QVERIFY2(!Child<QWidget>(*dialog.get(), name)->toolTip().isEmpty(), name);
    for (int i = 1; i < 5; ++i)
        QVERIFY(!Child<QLabel>(*dialog.get(), QStringLiteral("settingNote%1").arg(i))->text().isEmpty());
    // Beside the end tag: both encodings named, the one in force first and in bold.
    auto* mode = Child<QLabel>(*dialog.get(), "settingNote0");
    QVERIFY2(mode->text().startsWith(QStringLiteral("<b>URL-encoded on one line</b>")), qPrintable(mode->text()));
    QVERIFY(mode->text().contains(QStringLiteral("one pair per line")));
    Type(Child<QLineEdit>(*dialog.get(), "Settingbox0"), QString());
    QVERIFY2(mode->text().startsWith(QStringLiteral("<b>one pair per line</b>")), qPrintable(mode->text()));
    QVERIFY(mode->text().contains(QStringLiteral("URL-encoded on one line")));
    // Inside the dialog, the explanations whole.
    for (int i = 0; i < 5; ++i) {
        const QLabel* note = Child<QLabel>(*dialog.get(), QStringLiteral("settingNote%1").arg(i));
        QVERIFY(dialog->rect().contains(note->geometry()));
    }
}

void TestSettingform::previewFollowsTheSettings()
{
    Mainmodule state;
    state.Settings.EndTag = "&";
    state.Settings.DateOption = 0;
    OpenDialog dialog(state);
    auto* preview = Child<QPlainTextEdit>(*dialog.get(), "Preview");
    auto* note = Child<QLabel>(*dialog.get(), "PreviewNote");
    QVERIFY(preview->toPlainText().isEmpty());
    QVERIFY(note->text().contains(QStringLiteral("open an e-mail or select a response")));

    const std::string response = "name=Zo%C3%AB+Baker&item=Chair&qty=2";
    dialog->SetPreviewSource([&] {
        PreviewText text;
        text.selection = response;
        text.name = QStringLiteral("order.eml");
        return text;
    });
    // The listing the parser makes of the selection, as it makes it.
    std::string listing = ParseSelection(response, state.Settings, "").listing;
    QCOMPARE(preview->toPlainText(), QString::fromStdString(listing).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(note->text(), QStringLiteral("Preview of the selection of order.eml: 3 fields"));

    // A wrong mode shows at once: one pair per line makes one field of it.
    Type(Child<QLineEdit>(*dialog.get(), "Settingbox0"), QString());
    QTRY_COMPARE(note->text(), QStringLiteral("Preview of the selection of order.eml: 1 field"));
    Type(Child<QLineEdit>(*dialog.get(), "Settingbox0"), QStringLiteral("&"));
    QTRY_COMPARE(note->text(), QStringLiteral("Preview of the selection of order.eml: 3 fields"));

    // The date field, and settings the parser refuses, without a question asked.
    QTest::mouseClick(Child<QCheckBox>(*dialog.get(), "Dateoption"), Qt::LeftButton, {}, QPoint(4, 4));
    if (!Child<QCheckBox>(*dialog.get(), "Dateoption")->isChecked())
        Child<QCheckBox>(*dialog.get(), "Dateoption")->setChecked(true);
    QTRY_COMPARE(note->text(), QStringLiteral("Preview of the selection of order.eml: 4 fields"));
    QVERIFY(preview->toPlainText().contains(dialog.platform.date));
    Type(Child<QLineEdit>(*dialog.get(), "Settingbox1"), QStringLiteral("=="));
    QTRY_VERIFY2(note->text().contains(QStringLiteral("Label End must be one single character.")), qPrintable(note->text()));
    QVERIFY(preview->toPlainText().isEmpty());
    Type(Child<QLineEdit>(*dialog.get(), "Settingbox1"), QString());
    QTRY_VERIFY2(note->text().contains(QStringLiteral("the Label End is empty: Parse will ask for it")), qPrintable(note->text()));
    QVERIFY(dialog.platform.inputs.empty());
}

void TestSettingform::previewOfTheLoadedResponse()
{
    TempDir home;
    WriteFile(home.file("kestrune.ini"), "[SingleParse]\r\nStartField=name=\r\nEndTag=\r\nDateOption=0\r\n");
    ScopedEnv homeEnv("KESTRUNE_HOME", home.path());
    Mainmodule state;
    FakePlatform platform;
    MDIForm1 main(state, platform);
    WriteFile(home.file("form.eml"), "From: forms@example.org\r\nSubject: order\r\n\r\nA response.\r\n\r\n"
                                     "name=Zoe\r\nitem=Chair\r\n");
    Singledisplay& w = main.EnsureParseWindow();
    QVERIFY(LoadEmailPath(state, platform, w, QString::fromStdString(home.file("form.eml"))));
    w.SelectRange(w.TextBytes(), 0, 0);  // nothing selected: the response the settings find
    main.ShowSetup();
    Settingform* dialog = main.SetupDialog();
    auto* note = Child<QLabel>(*dialog, "PreviewNote");
    auto* preview = Child<QPlainTextEdit>(*dialog, "Preview");
    QCOMPARE(note->text(), QStringLiteral("Preview of the response of form.eml: 2 fields"));
    QVERIFY(preview->toPlainText().startsWith(QStringLiteral("Name                Zoe")));
    // A label not in the e-mail is named; the header lines are never taken for the response.
    Type(Child<QLineEdit>(*dialog, "Settingbox3"), QStringLiteral("Subject:"));
    QTRY_COMPARE(note->text(), QStringLiteral("Preview: the Starting Field Label \"Subject:\" is not in form.eml."));
    Type(Child<QLineEdit>(*dialog, "Settingbox3"), QStringLiteral("item="));
    QTRY_COMPARE(note->text(), QStringLiteral("Preview of the response of form.eml: 1 field"));
    // After a parse the listing shows: the preview still shows the e-mail's response.
    main.ParseResponse();
    dialog->UpdatePreview();
    QCOMPARE(note->text(), QStringLiteral("Preview of the response of form.eml: 1 field"));
    dialog->close();
}

// A form tool's notification previews as Parse reads it, by its layout, with no settings.
void TestSettingform::previewOfANotification()
{
    TempDir home;
    ScopedEnv homeEnv("KESTRUNE_HOME", home.path());
    Mainmodule state;
    FakePlatform platform;
    MDIForm1 main(state, platform);
    WriteFile(home.file("enquiry.eml"), "From: wordpress@example.org\r\nSubject: New enquiry\r\nMIME-Version: 1.0\r\n"
                                        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>A new enquiry:</p><table>"
                                        "<tr><td>Name:</td><td>Zoe</td></tr><tr><td>Time:</td><td>19:30</td></tr>"
                                        "</table>\r\n");
    Singledisplay& w = main.EnsureParseWindow();
    QVERIFY(LoadEmailPath(state, platform, w, QString::fromStdString(home.file("enquiry.eml"))));
    main.ShowSetup();
    Settingform* dialog = main.SetupDialog();
    auto* note = Child<QLabel>(*dialog, "PreviewNote");
    auto* preview = Child<QPlainTextEdit>(*dialog, "Preview");
    QCOMPARE(note->text(), QStringLiteral("Preview of the response of enquiry.eml: read as an HTML table: 2 fields"));
    QCOMPARE(preview->toPlainText(), QStringLiteral("Name                Zoe\nTime                19:30\n"));
    dialog->close();
}

QTEST_MAIN(TestSettingform)
#include "test_settingform.moc"
