// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's picture buttons and the tooltip, driven with real mouse events.

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

#include "app/displayform.h"
#include "guitest.h"
#include "app/dialogs/openfile.h"
#include "app/dialogs/settingform.h"
#include "app/singledisplay.h"
#include "app/toolbar.h"
#include "app/twips.h"

using namespace kestrune;
using namespace kestrune::test;

namespace {

void MoveOver(QWidget* widget, QPoint at = QPoint(3, 3))
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

PictureButton* ToolbarButtonAt(const std::unique_ptr<MDIForm1>& main, int index)
{
    static const char* const names[] = {"openEmailButton", "parseButton",      "printTextButton",
                                        "setupButton",     "priorEmailButton", "nextEmailButton"};
    return Child<PictureButton>(main, names[index]);
}

QImage Shown(const QLabel* label)
{
    return label->pixmap().toImage();
}

// A main window on screen with short tooltip timers.
struct ToolbarFixture : GuiFixture {
    ToolbarFixture()
    {
        Child<QTimer>(main, "tooltipDelay")->setInterval(40);
        Child<QTimer>(main, "tooltipTimeout")->setInterval(1000);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("the main window was not exposed");
        main->Activate();
    }
};

}  // namespace

class ToolbarTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsStandEdgeToEdge();
    void pressedPictureStaysWhenReleasedOutside();
    void clicksRunTheirCommandsAndHideHowTo();
    void tooltipShowsMovesAndGoes();
    void tooltipGoesOnStripsAndMenus();
    void buttonsFollowTheActiveWindow();
};

void ToolbarTest::buttonsStandEdgeToEdge()
{
    ToolbarFixture f;
    for (int i = 0; i < 6; ++i) {
        const PictureButton* button = ToolbarButtonAt(f.main, i);
        QVERIFY(button->isVisible());
        QCOMPARE(button->x(), Twips(60 + 360 * i));
        QCOMPARE(button->y(), Twips(30));
        QCOMPARE(ButtonPicture(ToolbarButton(i), false).size(), QSize(24, 22));
        QVERIFY(ButtonPicture(ToolbarButton(i), false).toImage() != ButtonPicture(ToolbarButton(i), true).toImage());
        QCOMPARE(Shown(button), ButtonPicture(ToolbarButton(i), false).toImage());
    }
    QCOMPARE(TipTextOf(ToolbarButton::Parse), QStringLiteral("Parse "));
}

void ToolbarTest::pressedPictureStaysWhenReleasedOutside()
{
    ToolbarFixture f;
    PictureButton* setup = Child<PictureButton>(f.main, "setupButton");
    QTest::mousePress(setup, Qt::LeftButton);
    QCOMPARE(Shown(setup), ButtonPicture(ToolbarButton(3), true).toImage());
    QTest::mouseRelease(setup, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(Shown(setup), ButtonPicture(ToolbarButton(3), true).toImage());
    QVERIFY(!f.main->SetupDialog());  // no click

    // The next click shows the normal picture again, and runs the command; the right button too.
    QTest::mouseClick(setup, Qt::RightButton);
    QCOMPARE(Shown(setup), ButtonPicture(ToolbarButton(3), false).toImage());
    QVERIFY(f.main->SetupDialog());
}

void ToolbarTest::clicksRunTheirCommandsAndHideHowTo()
{
    TempDir mail;
    WriteFile(mail.file("a.eml"), "item=a\r\n");
    WriteFile(mail.file("b.eml"), "item=b\r\n");
    ToolbarFixture f;
    QVERIFY(Child<QWidget>(f.main, "howToPanel")->isVisible());

    // Open, cancelled: the "How to" panel is gone for good all the same.
    QTest::mouseClick(Child<PictureButton>(f.main, "openEmailButton"), Qt::LeftButton);
    QVERIFY(f.main->OpenDialog() && f.main->OpenDialog()->isVisible());
    QVERIFY(!Child<QWidget>(f.main, "howToPanel")->isVisible());
    QCOMPARE(Child<QWidget>(f.main, "howToPanel")->height(), 0);
    f.main->OpenDialog()->hide();

    // Next and prior step through the Open dialog's list.
    QVERIFY(f.main->OpenDialog()->SetDirPath(QString::fromStdString(mail.path())));
    f.main->OpenDialog()->SetSelectedIndex(0);
    QTest::mouseClick(Child<PictureButton>(f.main, "nextEmailButton"), Qt::LeftButton);
    QCOMPARE(f.main->ParseWindow()->TextBytes(), std::string("item=b\r\n"));
    QTest::mouseClick(Child<PictureButton>(f.main, "priorEmailButton"), Qt::LeftButton);
    QCOMPARE(f.main->ParseWindow()->TextBytes(), std::string("item=a\r\n"));

    // Parse, then print the parse window's text (not an extract file).
    f.main->ParseWindow()->SelectAll();
    QTest::mouseClick(Child<PictureButton>(f.main, "parseButton"), Qt::LeftButton);
    QCOMPARE(std::string(f.state.RecordText()), std::string("\"a\""));
    f.platform.printAnswers = {1};
    QTest::mouseClick(Child<PictureButton>(f.main, "printTextButton"), Qt::LeftButton);
    QVERIFY(f.platform.opens.empty());
    QCOMPARE(int(f.platform.printed->documents.size()), 1);
    QCOMPARE(f.platform.printed->documents[0].Lines(1440).at(0), std::string("Item                a"));

    QTest::mouseClick(Child<PictureButton>(f.main, "setupButton"), Qt::LeftButton);
    QVERIFY(f.main->SetupDialog());
    QVERIFY(!Child<QWidget>(f.main, "howToPanel")->isVisible());
}

void ToolbarTest::tooltipShowsMovesAndGoes()
{
    ToolbarFixture f;
    QLabel* tip = Child<QLabel>(f.main, "tooltipBox");
    QVERIFY(!tip->isVisible());
    MoveOver(Child<PictureButton>(f.main, "parseButton"));
    QVERIFY(!tip->isVisible());  // not before the first tick
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
    QCOMPARE(tip->text(), QStringLiteral("Parse "));
    QCOMPARE(tip->x(), Child<PictureButton>(f.main, "parseButton")->x());
    QCOMPARE(tip->width(), QFontMetrics(Child<QWidget>(f.main, "tipStrip")->font()).horizontalAdvance(QStringLiteral("Parse ")) + Twips(72));

    // Onto another button: it moves at once and changes its text.
    MoveOver(Child<PictureButton>(f.main, "priorEmailButton"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("Prior Email File"));
    QCOMPARE(tip->x(), Child<PictureButton>(f.main, "priorEmailButton")->x());

    // Gone some time after the last movement, even with the pointer resting on the button...
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 5000);
    QVERIFY(!Child<QTimer>(f.main, "tooltipDelay")->isActive());
    // ...and back at the next tick after a further movement.
    MoveOver(Child<PictureButton>(f.main, "priorEmailButton"));
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
}

void ToolbarTest::tooltipGoesOnStripsAndMenus()
{
    ToolbarFixture f;
    QLabel* tip = Child<QLabel>(f.main, "tooltipBox");
    auto showTip = [&] {
        MoveOver(Child<PictureButton>(f.main, "openEmailButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
    };
    showTip();
    MoveOver(Child<QWidget>(f.main, "buttonStrip"), QPoint(Child<QWidget>(f.main, "buttonStrip")->width() - 5, 5));
    QVERIFY(!tip->isVisible());
    QVERIFY(!Child<QTimer>(f.main, "tooltipDelay")->isActive());

    showTip();
    MoveOver(Child<QWidget>(f.main, "tipStrip"), QPoint(Child<QWidget>(f.main, "tipStrip")->width() - 5, 5));
    QVERIFY(!tip->isVisible());

    showTip();
    emit Child<QMenu>(f.main, "mnuHelp")->aboutToShow();
    QVERIFY(!tip->isVisible());

    showTip();
    QTest::mouseClick(Child<PictureButton>(f.main, "setupButton"), Qt::LeftButton);  // a click hides it too
    QVERIFY(!tip->isVisible());
}

void ToolbarTest::buttonsFollowTheActiveWindow()
{
    ToolbarFixture f;
    Singledisplay& parse = f.main->EnsureParseWindow();
    QVERIFY(Child<PictureButton>(f.main, "openEmailButton")->isVisible());
    Displayform& table = f.main->EnsureTableWindow();
    table.parentWidget()->show();
    Child<QMdiArea>(f.main, "mdiArea")->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(table.parentWidget()));
    for (const PictureButton* button : f.main->findChildren<PictureButton*>())
        QVERIFY(!button->isVisible());
    Child<QMdiArea>(f.main, "mdiArea")->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(parse.parentWidget()));
    for (const PictureButton* button : f.main->findChildren<PictureButton*>())
        QVERIFY(button->isVisible());

    // Coming back to the main window (from the Setup dialog, say) shows them only when the
    // table view is not the active child.
    Child<QMdiArea>(f.main, "mdiArea")->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(table.parentWidget()));
    f.main->Activate();
    for (const PictureButton* button : f.main->findChildren<PictureButton*>())
        QVERIFY(!button->isVisible());
    Child<QMdiArea>(f.main, "mdiArea")->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(parse.parentWidget()));
    f.main->Activate();
    QVERIFY(Child<PictureButton>(f.main, "nextEmailButton")->isVisible());
}

QTEST_MAIN(ToolbarTest)
#include "test_toolbar.moc"
