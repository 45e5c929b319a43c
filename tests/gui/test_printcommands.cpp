// SPDX-License-Identifier: GPL-3.0-or-later
// The print commands of both windows, on a recording printer.

#include <QPlainTextEdit>
#include <QtTest>

#include "guitest.h"
#include "app/singledisplay.h"

using namespace kestrune;
using namespace kestrune::test;
using Lines = std::vector<std::string>;

class PrintCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void printFileExtract();
    void printFailuresSayWhatFailed();
    void printParseText();
};

void PrintCommandsTest::printFileExtract()
{
    GuiFixture f;
    const std::string extract = f.home.file("export.txt");
    WriteFile(extract, "\"a\",\"b\"\r\n\"c\"\r\n");
    WriteFile(f.home.file("export.hdr"), "Item\r\nQty\r\n");
    f.platform.openAnswers = {QString::fromStdString(extract)};
    f.platform.printAnswers = {2};
    QVERIFY(Trigger(f.main, "mnuPrint"));

    QCOMPARE(f.platform.opens.at(0).Filter, QStringLiteral("Parsing Files(*.txt)|*.txt"));
    QCOMPARE(f.platform.opens.at(0).InitDir, QString::fromStdString(f.home.path()));
    QCOMPARE(f.platform.prints.at(0).Flags, 0xC);  // print to file offered
    QCOMPARE(int(f.platform.printed->documents.size()), 1);
    const PrintedDocument& doc = f.platform.printed->documents[0];
    QVERIFY(doc.finished);
    // Each field beside the heading of the header file, as the record form shows it; the page's
    // number at its foot.
    Lines lines = doc.Lines(720);
    QCOMPARE(lines.back(), std::string("\tpage 1 of 1"));
    lines.erase(std::find(lines.begin() + 3, lines.end(), std::string("\tpage 1 of 1")) - 1, lines.end());
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    QCOMPARE(lines, (Lines{"Web Email Extraction " + extract + "     16/12/2026", "", "", "Item\ta", "Qty\tb", "",
                           "Item\tc", "", "Item\ta", "Qty\tb", "", "Item\tc"}));
    QVERIFY(f.platform.boxes.empty());

    // The next use offers the same file.
    QVERIFY(Trigger(f.main, "mnuPrint"));
    QCOMPARE(f.platform.opens.at(1).FileName, QString::fromStdString(extract));
}

void PrintCommandsTest::printFailuresSayWhatFailed()
{
    GuiFixture f;
    const std::string extract = f.home.file("export.txt");
    WriteFile(extract, "\"a\"\r\n");

    QVERIFY(Trigger(f.main, "mnuPrint"));  // Open cancelled
    QVERIFY(f.platform.prints.empty());

    f.platform.openAnswers = {QString::fromStdString(extract)};
    QVERIFY(Trigger(f.main, "mnuPrint"));  // Print cancelled
    QCOMPARE(int(f.platform.prints.size()), 1);

    QVERIFY(f.platform.boxes.empty());  // the user's own Cancel needs no word

    const QString missing = QString::fromStdString(f.home.file("missing.txt"));
    f.platform.openAnswers = {missing};
    f.platform.printAnswers = {1};
    QVERIFY(Trigger(f.main, "mnuPrint"));  // no such file
    QCOMPARE(f.platform.boxes.at(0).text, QStringLiteral("Cannot read ") + missing + QStringLiteral(": No such file or directory (2)"));
    QCOMPARE(f.platform.boxes.at(0).look, kWarningBox);

    f.platform.openAnswers = {QString::fromStdString(extract)};
    f.platform.printAnswers = {1};
    f.platform.failPrinterAfterDraws = 1;
    QVERIFY(Trigger(f.main, "mnuPrint"));  // the printer fails: the document is dropped, not sent
    QCOMPARE(int(f.platform.boxes.size()), 2);
    QVERIFY(f.platform.boxes[1].text.startsWith(QStringLiteral("The printout failed: the printer could not be started")));
    QVERIFY(f.platform.boxes[1].text.contains(QStringLiteral("Print to File (PDF)")));
    QCOMPARE(f.platform.boxes[1].look, kWarningBox);

    // The parse window's printout says so too.
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("text");
    f.platform.printAnswers = {1};
    QVERIFY(Trigger(w, "mnuPrint"));
    QCOMPARE(int(f.platform.boxes.size()), 3);
    QVERIFY(f.platform.boxes[2].text.startsWith(QStringLiteral("The printout failed: ")));
    QCOMPARE(int(f.platform.printed->documents.size()), 2);
    QVERIFY(f.platform.printed->documents[0].aborted);
    QVERIFY(!f.platform.printed->documents[0].finished);
}

void PrintCommandsTest::printParseText()
{
    GuiFixture f;
    Singledisplay& w = f.main->EnsureParseWindow();
    w.SetTextBytes("Item                Garden Chair\r\nCity                Springvale\r\n");
    f.main->show();
    QVERIFY(QTest::qWaitForWindowActive(f.main.get()));
    Child<QPlainTextEdit>(w, "Textbox")->setFocus();

    f.platform.printAnswers = {3};
    QTest::keyClick(Child<QPlainTextEdit>(w, "Textbox"), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.platform.prints.at(0).Flags, 0xC);
    QCOMPARE(int(f.platform.printed->documents.size()), 3);
    for (const PrintedDocument& doc : f.platform.printed->documents) {
        QVERIFY(doc.finished);
        QCOMPARE(BodyLines(doc, 1440), (Lines{"Item                Garden Chair", "City                Springvale", "",
                                              "", "Printed 16/12/2026"}));
        QCOMPARE(doc.runs.back().text, std::string("page 1 of 1"));
    }

    // Cancel prints nothing.
    QVERIFY(Trigger(w, "mnuPrint"));
    QCOMPARE(int(f.platform.printed->documents.size()), 3);

    // The e-mail's file name stands at the foot of its pages.
    w.SetFilebox(QStringLiteral("/mail/order 7.eml"));
    f.platform.printAnswers = {1};
    QVERIFY(Trigger(w, "mnuPrint"));
    QCOMPARE(int(f.platform.printed->documents.size()), 4);
    QCOMPARE(f.platform.printed->documents[3].runs.back().text, std::string("order 7.eml, page 1 of 1"));
}

QTEST_MAIN(PrintCommandsTest)
#include "test_printcommands.moc"
