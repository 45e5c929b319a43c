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

QImage Shown(const QLabel* label)
{
    return label->pixmap().toImage();
}

// A main window on screen with short tooltip timers.
struct Toolbar : GuiFixture {
    Toolbar()
    {
        main->Timer1->setInterval(40);
        main->Timer2->setInterval(1000);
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
    Toolbar f;
    for (int i = 0; i < 6; ++i) {
        const PictureButton* button = f.main->Thebutton[i];
        QVERIFY(button->isVisible());
        QCOMPARE(button->x(), Twips(60 + 360 * i));
        QCOMPARE(button->y(), Twips(30));
        QCOMPARE(f.main->NormalPicture[i].size(), QSize(24, 22));
        QVERIFY(f.main->NormalPicture[i].toImage() != f.main->PressedPicture[i].toImage());
        QCOMPARE(Shown(button), f.main->NormalPicture[i].toImage());
    }
    QCOMPARE(QString(kTipTexts[1]), QStringLiteral("Parse "));
}

void ToolbarTest::pressedPictureStaysWhenReleasedOutside()
{
    Toolbar f;
    PictureButton* setup = f.main->Thebutton[3];
    QTest::mousePress(setup, Qt::LeftButton);
    QCOMPARE(Shown(setup), f.main->PressedPicture[3].toImage());
    QTest::mouseRelease(setup, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(Shown(setup), f.main->PressedPicture[3].toImage());
    QVERIFY(!f.main->SetupDialog());  // no click

    // The next click shows the normal picture again, and runs the command; the right button too.
    QTest::mouseClick(setup, Qt::RightButton);
    QCOMPARE(Shown(setup), f.main->NormalPicture[3].toImage());
    QVERIFY(f.main->SetupDialog());
}

void ToolbarTest::clicksRunTheirCommandsAndHideHowTo()
{
    TempDir mail;
    WriteFile(mail.file("a.eml"), "item=a\r\n");
    WriteFile(mail.file("b.eml"), "item=b\r\n");
    Toolbar f;
    QVERIFY(f.main->Picture4->isVisible());

    // Open, cancelled: the "How to" panel is gone for good all the same.
    QTest::mouseClick(f.main->Thebutton[0], Qt::LeftButton);
    QVERIFY(f.main->OpenDialog() && f.main->OpenDialog()->isVisible());
    QVERIFY(!f.main->Picture4->isVisible());
    QCOMPARE(f.main->Picture4->height(), 0);
    f.main->OpenDialog()->hide();

    // Next and prior step through the Open dialog's list.
    QVERIFY(f.main->OpenDialog()->SetDirPath(QString::fromStdString(mail.path())));
    f.main->OpenDialog()->SetSelectedIndex(0);
    QTest::mouseClick(f.main->Thebutton[5], Qt::LeftButton);
    QCOMPARE(f.main->ParseWindow()->TextBytes(), std::string("item=b\r\n"));
    QTest::mouseClick(f.main->Thebutton[4], Qt::LeftButton);
    QCOMPARE(f.main->ParseWindow()->TextBytes(), std::string("item=a\r\n"));

    // Parse, then print the parse window's text (not an extract file).
    f.main->ParseWindow()->SelectAll();
    QTest::mouseClick(f.main->Thebutton[1], Qt::LeftButton);
    QCOMPARE(f.state.ParsedRecord, std::string("\"a\""));
    f.platform.printAnswers = {1};
    QTest::mouseClick(f.main->Thebutton[2], Qt::LeftButton);
    QVERIFY(f.platform.opens.empty());
    QCOMPARE(int(f.platform.printed->documents.size()), 1);
    QCOMPARE(f.platform.printed->documents[0].Lines(1440).at(0), std::string("Item                a"));

    QTest::mouseClick(f.main->Thebutton[3], Qt::LeftButton);
    QVERIFY(f.main->SetupDialog());
    QVERIFY(!f.main->Picture4->isVisible());
}

void ToolbarTest::tooltipShowsMovesAndGoes()
{
    Toolbar f;
    QLabel* tip = f.main->Yellowbox;
    QVERIFY(!tip->isVisible());
    MoveOver(f.main->Thebutton[1]);
    QVERIFY(!tip->isVisible());  // not before the first tick
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
    QCOMPARE(tip->text(), QStringLiteral("Parse "));
    QCOMPARE(tip->x(), f.main->Thebutton[1]->x());
    QCOMPARE(tip->width(), QFontMetrics(f.main->Picture2->font()).horizontalAdvance("Parse ") + Twips(72));
    QCOMPARE(f.state.TipText, QStringLiteral("Parse "));

    // Onto another button: it moves at once and changes its text.
    MoveOver(f.main->Thebutton[4]);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("Prior Email File"));
    QCOMPARE(tip->x(), f.main->Thebutton[4]->x());

    // Gone some time after the last movement, even with the pointer resting on the button...
    QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 5000);
    QVERIFY(!f.main->Timer1->isActive());
    // ...and back at the next tick after a further movement.
    MoveOver(f.main->Thebutton[4]);
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
}

void ToolbarTest::tooltipGoesOnStripsAndMenus()
{
    Toolbar f;
    QLabel* tip = f.main->Yellowbox;
    auto showTip = [&] {
        MoveOver(f.main->Thebutton[0]);
        QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
    };
    showTip();
    MoveOver(f.main->Picture1, QPoint(f.main->Picture1->width() - 5, 5));
    QVERIFY(!tip->isVisible());
    QVERIFY(!f.main->Timer1->isActive());

    showTip();
    MoveOver(f.main->Picture2, QPoint(f.main->Picture2->width() - 5, 5));
    QVERIFY(!tip->isVisible());

    showTip();
    emit f.main->mnuHelp->aboutToShow();
    QVERIFY(!tip->isVisible());

    showTip();
    QTest::mouseClick(f.main->Thebutton[3], Qt::LeftButton);  // a click hides it too
    QVERIFY(!tip->isVisible());
}

void ToolbarTest::buttonsFollowTheActiveWindow()
{
    Toolbar f;
    Singledisplay& parse = f.main->EnsureParseWindow();
    QVERIFY(f.main->Thebutton[0]->isVisible());
    Displayform& table = f.main->EnsureTableWindow();
    table.parentWidget()->show();
    f.main->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(table.parentWidget()));
    for (const PictureButton* button : f.main->Thebutton)
        QVERIFY(!button->isVisible());
    f.main->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(parse.parentWidget()));
    for (const PictureButton* button : f.main->Thebutton)
        QVERIFY(button->isVisible());

    // Coming back to the main window (from the Setup dialog, say) shows them as well.
    f.main->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(table.parentWidget()));
    f.main->Activate();
    QVERIFY(f.main->Thebutton[5]->isVisible());
}

QTEST_MAIN(ToolbarTest)
#include "test_toolbar.moc"
