#include "app/mdiform1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "core/appinfo.h"
#include "core/apppath.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "app/displayform.h"
#include "app/commands/emailloader.h"
#include "app/commands/printcommands.h"
#include "app/dialogs/openfile.h"
#include "app/dialogs/settingform.h"
#include "app/helpwindow.h"
#include "app/mainmodule.h"
#include "app/commands/parseresponse.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "app/toolbar.h"
#include "app/twips.h"

namespace kestrune {
namespace {

constexpr int kToolbarHeight = 420;
constexpr int kTipStripHeight = 300;
constexpr int kHowToHeight = 1920;
constexpr int kBottomStripHeight = 300;
constexpr int kHowToLabelLeft = 60;
constexpr int kHowToLabelTop = 90;
constexpr int kHowToLabelHeight = 1725;
constexpr int kHowToLabelWidthLess = 720;
constexpr int kButtonLeft = 60;
constexpr int kButtonTop = 30;
constexpr int kButtonWidth = 360;
constexpr int kButtonHeight = 330;
constexpr int kTipTop = 15;
constexpr int kTipHeight = 240;
constexpr int kTipWidthMore = 72;
constexpr int kTimer1Interval = 600;
constexpr int kTimer2Interval = 3600;
const QColor kTipYellow(255, 255, 128);
const QColor kStripGrey(192, 192, 192);

QString FromBytes(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QWidget* Strip(QWidget* parent, int heightTwips)
{
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(Twips(heightTwips));
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, kStripGrey);
    strip->setPalette(palette);
    return strip;
}

QFont SansSerifBold()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

}  // namespace

QString HowToText()
{
    return QStringLiteral(
        "How to .......\n"
        "\n"
        "Click on the 'Open Email File' (Folder) button and open an email file.  You can also paste the "
        "text from the Windows Clipboard.\n"
        "With your mouse, highlight the body of the email message (without the header).\n"
        "Click on the 'Parse' (Green Spot) to parse the text.\n"
        "Click on the 'Print Extract File' (Printer) button to print, or choose one of the Export files "
        "from the File menu to export the parsed text as a comma-delimited record.\n"
        "Click on the 'Next Email File' (Arrow) to open the next file.\n"
        "Please read the online help for more information.");
}

QString CommandLinePath(const QStringList& words)
{
    QString path = words.join(QChar(' '));
    qsizetype first = 0;
    while (first < path.size() && path[first] == QChar(' '))
        ++first;
    qsizetype last = path.size();
    while (last > first && path[last - 1] == QChar(' '))
        --last;
    return path.mid(first, last - first);
}

MDIForm1::MDIForm1(Mainmodule& state, Platform& platform, QWidget* parent)
    : QMainWindow(parent), state_(state), platform_(platform)
{
    BuildStrips();
    BuildMenus();
    BuildToolbar();

    state_.AppTitle = FromBytes(kAppTitle);
    state_.AppDate = FromBytes(kAppDate);
    platform_.setAppTitle(state_.AppTitle);
    state_.AppPath = ResolveAppPath();
    state_.HelpFile = FindHelpFile(ProgramFolder());
    state_.IniFile = IniFileFor(state_.AppPath);
    if (const auto refusal = ProfileRefusal(state_.IniFile))
        platform_.MsgBox(QStringLiteral("The configuration file ") + QFile::decodeName(QByteArray::fromStdString(state_.IniFile)) +
                             QStringLiteral(" is not read, ") + QString::fromStdString(*refusal) +
                             QStringLiteral(". The default settings are used."),
                         kMsgExclamation);
    state_.DefaultDir = ReadIniValue(state_.IniFile, "Settings", "DefaultDir", "", 100);
    setWindowTitle(state_.AppTitle);

    // F1 opens the help from every window of the program.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::ApplicationShortcut);
    connect(f1, &QShortcut::activated, this, &MDIForm1::ShowHelp);
}

MDIForm1::~MDIForm1()
{
    // The child windows go after this object has stopped being a main window: nothing of
    // theirs may call back.
    MdiArea->disconnect(this);
    for (QMdiSubWindow* frame : MdiArea->findChildren<QMdiSubWindow*>())
        frame->disconnect(this);
}

Singledisplay* MDIForm1::ParseWindow() const
{
    return Singledisplay_;
}

Settingform* MDIForm1::SetupDialog() const
{
    return Settingform_;
}

Openfile* MDIForm1::OpenDialog() const
{
    return Openfile_;
}

Displayform* MDIForm1::TableWindow() const
{
    return Displayform_;
}

HelpWindow* MDIForm1::Help() const
{
    return HelpWindow_;
}

void MDIForm1::BuildStrips()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Picture1 = Strip(central, kToolbarHeight);
    Picture1->setFont(SansSerifBold());
    Picture2 = Strip(central, kTipStripHeight);
    Picture4 = Strip(central, kHowToHeight);
    Picture4->hide();
    Label1 = new QLabel(Picture4);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(Twips(kHowToLabelLeft), Twips(kHowToLabelTop), 0, Twips(kHowToLabelHeight));
    MdiArea = new QMdiArea(central);
    Picture3 = Strip(central, kBottomStripHeight);
    Picture3->setFont(SansSerifBold());

    layout->addWidget(Picture1);
    layout->addWidget(Picture2);
    layout->addWidget(Picture4);
    layout->addWidget(MdiArea, 1);
    layout->addWidget(Picture3);
    setCentralWidget(central);

    connect(MdiArea, &QMdiArea::subWindowActivated, this, &MDIForm1::ShowMenusFor);
}

void MDIForm1::BuildToolbar()
{
    // Edge to edge from the left of the strip.
    for (int i = 0; i < 6; ++i) {
        NormalPicture[static_cast<std::size_t>(i)] = ButtonPicture(i, false);
        PressedPicture[static_cast<std::size_t>(i)] = ButtonPicture(i, true);
        auto* button = new PictureButton(Picture1);
        button->setGeometry(Twips(kButtonLeft + i * kButtonWidth), Twips(kButtonTop), Twips(kButtonWidth),
                            Twips(kButtonHeight));
        button->setPixmap(NormalPicture[static_cast<std::size_t>(i)]);
        connect(button, &PictureButton::pressed, this, [this, i] { ButtonPress(i); });
        connect(button, &PictureButton::clicked, this, [this, i] { ButtonClick(i); });
        connect(button, &PictureButton::moved, this, [this, i] { ButtonMove(i); });
        Thebutton[static_cast<std::size_t>(i)] = button;
    }

    Yellowbox = new QLabel(Picture2);
    Yellowbox->setAutoFillBackground(true);
    QPalette palette = Yellowbox->palette();
    palette.setColor(QPalette::Window, kTipYellow);
    Yellowbox->setPalette(palette);
    Yellowbox->setFrameShape(QFrame::Box);
    Yellowbox->setLineWidth(1);
    Yellowbox->setAlignment(Qt::AlignCenter);
    Yellowbox->setGeometry(0, Twips(kTipTop), 0, Twips(kTipHeight));
    Yellowbox->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimer1Interval);
    Timer2 = new QTimer(this);
    Timer2->setInterval(kTimer2Interval);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (Yellowbox->isVisible())
            return;
        SizeTip();
        Yellowbox->move(state_.TipLeft, Yellowbox->y());
        Yellowbox->show();
    });
    connect(Timer2, &QTimer::timeout, this, &MDIForm1::HideTip);

    // Moving over the strips' background takes the tooltip away.
    for (QWidget* strip : {Picture1, Picture2}) {
        strip->setMouseTracking(true);
        strip->installEventFilter(this);
    }
    connect(mnuFile, &QMenu::aboutToShow, this, &MDIForm1::HideTip);
    connect(mnuHelp, &QMenu::aboutToShow, this, &MDIForm1::HideTip);
}

void MDIForm1::SizeTip()
{
    Yellowbox->setText(state_.TipText);
    Yellowbox->resize(QFontMetrics(Picture2->font()).horizontalAdvance(state_.TipText) + Twips(kTipWidthMore),
                      Yellowbox->height());
}

void MDIForm1::HideTip()
{
    Yellowbox->hide();
    Timer1->stop();
}

bool MDIForm1::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Picture1 || watched == Picture2) && event->type() == QEvent::MouseMove)
        HideTip();
    return QMainWindow::eventFilter(watched, event);
}

void MDIForm1::ButtonPress(int index)
{
    Thebutton[static_cast<std::size_t>(index)]->setPixmap(PressedPicture[static_cast<std::size_t>(index)]);
}

void MDIForm1::ButtonClick(int index)
{
    Thebutton[static_cast<std::size_t>(index)]->setPixmap(NormalPicture[static_cast<std::size_t>(index)]);
    QCoreApplication::processEvents();  // the normal picture shows before the command runs
    Picture4->setFixedHeight(0);
    Picture4->hide();
    switch (index) {
    case 0:
        ShowOpenDialog();
        break;
    case 1:
        ParseResponse();
        break;
    case 2:
        PrintParseText(platform_, EnsureParseWindow());
        break;
    case 3:
        ShowSetup();
        break;
    case 4:
        OpenAdjacentEmailFile(-1);
        break;
    default:
        OpenAdjacentEmailFile(+1);
        break;
    }
    HideTip();
}

void MDIForm1::ButtonMove(int index)
{
    if (!Timer1->isActive())
        Timer1->start();
    Timer2->stop();
    QCoreApplication::processEvents();
    Timer2->start();
    state_.TipText = QString::fromLatin1(kTipTexts[index]);
    state_.TipLeft = Thebutton[static_cast<std::size_t>(index)]->x();
    if (Yellowbox->x() == state_.TipLeft)
        return;
    Yellowbox->move(state_.TipLeft, Yellowbox->y());
    SizeTip();
}

void MDIForm1::SetButtonsVisible(bool visible)
{
    for (PictureButton* button : Thebutton)
        button->setVisible(visible);
}

void MDIForm1::BuildMenus()
{
    mnuFile = new QMenu(QStringLiteral("&File"), this);
    mnuOpen = mnuFile->addAction(QStringLiteral("&Open Email File"));
    mnuViewRaw = mnuFile->addAction(QStringLiteral("View Extract File (&Raw)"));
    mnuView = mnuFile->addAction(QStringLiteral("View Extract File (&Tabulated)"));
    mnuPrint = mnuFile->addAction(QStringLiteral("&Print File Extract"));
    mnuFile->addSeparator();
    mnuSetup = mnuFile->addAction(QStringLiteral("&Setup"));
    mnuSetup->setShortcut(Qt::CTRL | Qt::Key_P);
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QStringLiteral("E&xit"));

    mnuHelp = new QMenu(QStringLiteral("&Help"), this);
    mnuOnlineHelp = mnuHelp->addAction(QStringLiteral("Online &Help"));
    mnuTechInfo = mnuHelp->addAction(QStringLiteral("&TechInfo"));

    connect(mnuOpen, &QAction::triggered, this, &MDIForm1::ShowOpenDialog);
    connect(mnuPrint, &QAction::triggered, this,
            [this] { PrintFileExtract(state_, platform_, dialogcontrol, dialogcontrol2); });
    connect(mnuViewRaw, &QAction::triggered, this, [this] { OpenExtractFile(dialogcontrol, false, false); });
    connect(mnuView, &QAction::triggered, this, [this] { OpenExtractFile(dialogcontrol, false, true); });
    connect(mnuSetup, &QAction::triggered, this, &MDIForm1::ShowSetup);
    connect(mnuExit, &QAction::triggered, this, &MDIForm1::Exit);
    connect(mnuOnlineHelp, &QAction::triggered, this, &MDIForm1::ShowHelp);
    connect(mnuTechInfo, &QAction::triggered, this, &MDIForm1::TechInfo);

    ShowMenusFor(nullptr);
}

void MDIForm1::ShowMenusFor(QMdiSubWindow* active)
{
    if (!active)
        active = MdiArea->currentSubWindow();
    const bool parseActive = active && Singledisplay_ && active->widget() == Singledisplay_;
    // The table view hides the toolbar buttons; the parse window shows them again.
    if (active && Displayform_ && active->widget() == Displayform_)
        SetButtonsVisible(false);
    else if (parseActive)
        SetButtonsVisible(true);
    menuBar()->clear();
    const QList<QMenu*> menus = parseActive ? Singledisplay_->Menus() : QList<QMenu*>{mnuFile, mnuHelp};
    for (QMenu* menu : menus)
        menuBar()->addMenu(menu);
}

Singledisplay& MDIForm1::EnsureParseWindow()
{
    if (Singledisplay_)
        return *Singledisplay_;
    auto* window = new Singledisplay(state_, platform_);
    QMdiSubWindow* frame = MdiArea->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    Singledisplay_ = window;

    connect(window, &Singledisplay::openEmailRequested, this, &MDIForm1::ShowOpenDialog);
    connect(window, &Singledisplay::openNextRequested, this, [this] { OpenAdjacentEmailFile(+1); });
    connect(window, &Singledisplay::openPriorRequested, this, [this] { OpenAdjacentEmailFile(-1); });
    connect(window, &Singledisplay::parseRequested, this, &MDIForm1::ParseResponse);
    connect(window, &Singledisplay::printRequested, this, [this, window] { PrintParseText(platform_, *window); });
    connect(window, &Singledisplay::openRawRequested, this,
            [this, window] { OpenExtractFile(window->dialogcontrol, true, false); });
    connect(window, &Singledisplay::openTabulatedRequested, this,
            [this, window] { OpenExtractFile(window->dialogcontrol, true, true); });
    connect(window, &Singledisplay::setupRequested, this, &MDIForm1::ShowSetup);
    connect(window, &Singledisplay::helpRequested, this, &MDIForm1::ShowHelp);
    connect(window, &Singledisplay::techInfoRequested, this, &MDIForm1::TechInfo);
    connect(frame, &QObject::destroyed, this, [this] { ShowMenusFor(nullptr); });

    window->RunOpeningSteps();
    window->show();
    MdiArea->setActiveSubWindow(frame);
    ShowMenusFor(frame);
    return *window;
}

Openfile& MDIForm1::EnsureOpenDialog()
{
    if (!Openfile_) {
        Openfile_ = new Openfile(state_, platform_, this);
        connect(Openfile_, &Openfile::loadRequested, this, &MDIForm1::LoadEmailFile);
        connect(Openfile_, &Openfile::cancelled, this, [this] { EnsureParseWindow(); });
    }
    return *Openfile_;
}

void MDIForm1::ShowOpenDialog()
{
    Openfile& dialog = EnsureOpenDialog();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MDIForm1::LoadEmailFile(int index)
{
    Singledisplay& window = EnsureParseWindow();
    kestrune::LoadEmailFile(state_, platform_, window, EnsureOpenDialog(), index);
}

void MDIForm1::OpenAdjacentEmailFile(int step)
{
    Openfile& dialog = EnsureOpenDialog();
    const int position = dialog.SelectedIndex();
    if (position < 0) {
        ShowOpenDialog();
        return;
    }
    const int next = position + step;
    if (next >= dialog.Count())
        return;  // past the last entry: nothing changes
    dialog.SetSelectedIndex(next);
    if (next < 0)
        return;  // before the first entry: nothing is selected now, and nothing is loaded
    LoadEmailFile(next);
}

Displayform& MDIForm1::EnsureTableWindow()
{
    if (Displayform_)
        return *Displayform_;
    auto* table = new Displayform(state_);
    QMdiSubWindow* frame = MdiArea->addSubWindow(table);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    Displayform_ = table;
    table->RunOpeningSteps();
    return *table;
}

void MDIForm1::ShowExtractTable(const QString& path)
{
    Displayform& table = EnsureTableWindow();
    if (!table.ShowExtractTable(QFile::encodeName(path).toStdString()))
        return;  // failures end without a message, and the window is not brought forward
    if (Displayform_) {  // the user may have closed it while it loaded
        Displayform_->show();
        MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(Displayform_->parentWidget()));
    }
}

void MDIForm1::OpenExtractFile(CommonDialog& dialog, bool offerExportFile, bool tabulated)
{
    const QString appPath = QFile::decodeName(QByteArray::fromStdString(state_.AppPath));
    dialog.Flags = 0;
    dialog.Filter = QStringLiteral("Parsing Files(*.txt)|*.txt");
    dialog.InitDir = appPath;
    if (offerExportFile)
        dialog.FileName = appPath + QStringLiteral("export.txt");
    if (!platform_.ShowOpen(dialog))
        return;
    if (tabulated)
        ShowExtractTable(dialog.FileName);
    else
        platform_.StartEditor(dialog.FileName);  // an editor that cannot start: nothing to say
}

void MDIForm1::ParseResponse()
{
    Singledisplay& window = EnsureParseWindow();
    kestrune::ParseResponse(state_, platform_, window, [this] { ShowOpenDialog(); });
}

void MDIForm1::ShowSetup()
{
    if (!Settingform_)
        Settingform_ = new Settingform(state_, this);
    Settingform_->show();
    Settingform_->raise();
    Settingform_->activateWindow();
}

void MDIForm1::ShowHelp()
{
    if (!HelpWindow_)
        HelpWindow_ = new HelpWindow(this);
    HelpWindow_->ShowFile(QString::fromStdString(state_.HelpFile));
}

void MDIForm1::TechInfo()
{
    platform_.MsgBox(QStringLiteral("Application: ") + state_.AppTitle + QStringLiteral(" ") + state_.AppDate,
                     kMsgInformation, QStringLiteral("TechInfo"));
}

void MDIForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activate();
}

void MDIForm1::Activate()
{
    SetButtonsVisible(true);
    if (state_.StartupDone)
        return;
    if (!state_.CommandLine.isEmpty()) {
        CommandLineLoad();
        return;
    }
    state_.StartupDone = true;
    ShowHowTo();
}

void MDIForm1::CommandLineLoad()
{
    state_.StartupDone = true;
    Singledisplay& window = EnsureParseWindow();
    LoadEmailPath(state_, platform_, window, state_.CommandLine);
}

void MDIForm1::ShowHowTo()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->size().width() : width();
    Label1->resize(std::max(0, screenWidth - Twips(kHowToLabelWidthLess)), Label1->height());
    Label1->setText(HowToText());
    Picture4->show();
}

void MDIForm1::WriteDefaultDir()
{
    WriteIniValue(state_.IniFile, "Settings", "DefaultDir", TrimSpaces(state_.DefaultDir));
}

void MDIForm1::Exit()
{
    if (!ending_) {
        ending_ = true;
        WriteDefaultDir();  // a failure changes nothing: the program ends regardless
    }
    close();
}

void MDIForm1::closeEvent(QCloseEvent* event)
{
    if (!ending_) {
        ending_ = true;
        WriteDefaultDir();
    }
    event->accept();
    // Ends at once, even while the Setup dialog or the help stays open.
    QCoreApplication::quit();
}

}  // namespace kestrune
