// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mdiform1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QToolButton>
#include <QHBoxLayout>
#include <QUrl>
#include <QResizeEvent>
#include <QScrollArea>
#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/appinfo.h"
#include "core/apppath.h"
#include "core/profile.h"
#include "core/settings.h"
#include "input/mailbox.h"
#include "core/text.h"
#include "app/converters.h"
#include "app/activitylist.h"
#include "app/commands/statustext.h"
#include "app/displayform.h"
#include "app/commands/formdataview.h"
#include "app/commands/folderwatch.h"
#include "app/commands/mailfetch.h"
#include "app/dialogs/formsdialog.h"
#include "app/dialogs/mailaccounts.h"
#include "intake/formroute.h"
#include "core/profile.h"
#include "imap/imapaccount.h"
#include "intake/runcontext.h"
#include "app/commands/parseall.h"
#include "app/commands/emailloader.h"
#include "app/commands/exportcommands.h"
#include "app/commands/printcommands.h"
#include "app/dialogs/openfile.h"
#include "app/dialogs/settingform.h"
#include "app/helpwindow.h"
#include "app/recentmenu.h"
#include "app/mainmodule.h"
#include "app/commands/parseresponse.h"
#include "app/platform/platform.h"
#include "app/singledisplay.h"
#include "app/toolbar.h"
#include "app/twips.h"

namespace kestrune {
namespace {

constexpr int kHowToHeight = 1920;
constexpr int kHowToLabelLeft = 60;
constexpr int kHowToLabelTop = 90;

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
        "Click on the 'Open Email File' (Folder) button, or press F3, and open an email file or mailbox.  "
        "You can also paste a response from the clipboard.\n"
        "With the Starting Field Label set in Setup, the response is highlighted for you; otherwise "
        "highlight the body of the email message (without the header) with your mouse.\n"
        "Click on the 'Parse' (Green Spot), or press F12, to parse the text.\n"
        "Press F8, F7 or F6 (or choose an Export file from the File menu) to export the parsed text as a "
        "comma-delimited record; 'Print Extract File' (Printer) prints the text shown.\n"
        "Click on the 'Next Email File' (Arrow), or press F4, to open the next file; 'Parse All' (Three "
        "Dots) parses every email of the folder or mailbox at once.\n"
        "Please read the online help for more information.");
}

QString CommandLinePath(const QStringList& words)
{
    QString path = words.join(QChar(u' '));
    qsizetype first = 0;
    while (first < path.size() && path[first] == QChar(u' '))
        ++first;
    qsizetype last = path.size();
    while (last > first && path[last - 1] == QChar(u' '))
        --last;
    return path.mid(first, last - first);
}

MDIForm1::MDIForm1(Mainmodule& state, Platform& platform, QWidget* parent)
    : QMainWindow(parent), state_(state), platform_(platform)
{
    setAcceptDrops(true);
    activity_ = new ActivityModel(ActivityLog::kDefaultLimit, this);
    state_.Activity = activity_;
    BuildStrips();
    BuildMenus();

    state_.AppTitle = FromUtf8(kAppTitle);
    state_.AppDate = FromUtf8(kAppDate);
    platform_.setAppTitle(state_.AppTitle);
    // The program folder, the configuration file and the settings, as kestrune-cli starts from
    // them. Where kestrune-cli refuses to run (settings under which no field is ever found, an
    // empty or long Label End), the window goes on: parsing says what is wrong, and Setup mends it.
    const RunContext context = LoadRunContext(ResolveAppPaths(), {}).value();
    state_.AppPath = context.appPath;
    state_.HelpFile = FindHelpFile(ProgramFolder());
    state_.IniFile = context.iniFile;
    state_.Settings = context.settings;
    if (!context.refusal.ok())
        platform_.MsgBox(QStringLiteral("The configuration file ") + FromPath(state_.IniFile) +
                             QStringLiteral(" is not read, ") + FromUtf8(context.refusal.Text()) +
                             QStringLiteral(". The default settings are used."),
                         MsgIcon::Warning);
    state_.DefaultDir = ReadIniValue(state_.IniFile, "Settings", "DefaultDir", "", 100);
    setWindowTitle(state_.AppTitle);

    // F1 opens the help from every window of the program, at the section of the window in use.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::ApplicationShortcut);
    connect(f1, &QShortcut::activated, this, [this] {
        const QWidget* focus = QApplication::focusWidget();
        ShowHelpAt(HelpTopicOf(focus ? focus : QApplication::activeWindow()));
    });

    mailWatch_ = new MailWatch(state_, [this] { return NewMailFetch(); }, this);
    connect(mailWatch_, &MailWatch::failing, this,
            [this](const QString& title, const QString& text) { platform_.Notify(title, text); });
}

MDIForm1::~MDIForm1()
{
    // The child windows go after this object has stopped being a main window: nothing of
    // theirs may call back.
    mdiArea_->disconnect(this);
    for (QMdiSubWindow* frame : mdiArea_->findChildren<QMdiSubWindow*>())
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

    toolbar_ = new Toolbar(central);
    connect(toolbar_, &Toolbar::buttonClicked, this, &MDIForm1::ToolbarCommand);
    howToPanel_ = Strip(central, kHowToHeight, "howToPanel");
    howToPanel_->hide();
    howToText_ = new QLabel(howToPanel_);
    howToText_->setObjectName(QStringLiteral("howToText"));
    howToText_->setWordWrap(true);
    howToText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // In a scroll area, so that a window too small for the whole text can still show it.
    howToScroll_ = new QScrollArea(howToPanel_);
    howToScroll_->setObjectName(QStringLiteral("howToScroll"));
    howToScroll_->setFrameShape(QFrame::NoFrame);
    howToScroll_->setWidgetResizable(true);
    howToScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    howToScroll_->setWidget(howToText_);
    howToScroll_->installEventFilter(this);
    howToScroll_->viewport()->setAutoFillBackground(false);
    howToText_->setAutoFillBackground(false);
    auto* howToClose = new QToolButton(howToPanel_);
    howToClose->setObjectName(QStringLiteral("howToClose"));
    howToClose->setText(QStringLiteral("\u00D7"));
    howToClose->setAutoRaise(true);
    howToClose->setToolTip(QStringLiteral("Close the How to panel"));
    howToClose->setAccessibleName(QStringLiteral("Close the How to panel"));
    connect(howToClose, &QToolButton::clicked, this, &MDIForm1::HideHowTo);
    // As tall as its text needs at the window's width and font, not a fixed height.
    auto* howToLayout = new QHBoxLayout(howToPanel_);
    howToLayout->setContentsMargins(Twips(kHowToLabelLeft), Twips(kHowToLabelTop), Twips(kHowToLabelLeft),
                                    Twips(kHowToLabelTop));
    howToLayout->addWidget(howToScroll_, 1);
    howToLayout->addWidget(howToClose, 0, Qt::AlignTop);
    mdiArea_ = new QMdiArea(central);
    mdiArea_->setObjectName(QStringLiteral("mdiArea"));

    layout->addWidget(toolbar_);
    layout->addWidget(howToPanel_);
    // The status bar stands at the bottom edge: no empty strip above it.
    layout->addWidget(mdiArea_, 1);
    setCentralWidget(central);

    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &MDIForm1::ShowMenusFor);
    mdiArea_->viewport()->installEventFilter(this);

    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFont(SansSerifBold());  // the bottom strip's font: the bar stands in its place
    // A click on the status bar opens the activity list, where every message taken is named.
    statusBar()->installEventFilter(this);
}

void MDIForm1::ShowStatus(const QString& text)
{
    statusBar()->showMessage(text);
    // The record as it stands now (parsed, reversed or none), cut to a readable length.
    const std::string_view parsed = state_.RecordText();
    const QString record =
        QString::fromUtf8(parsed.data(), static_cast<qsizetype>(std::min<std::size_t>(parsed.size(), 800)));
    statusBar()->setToolTip(record.left(200));
}

bool MDIForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mdiArea_->viewport() && event->type() == QEvent::Resize) {
        KeepChildWindowsInside();
    } else if (watched == howToScroll_ && event->type() == QEvent::Resize) {
        FitHowTo(size());
    } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(watched))
            RememberWantedSize(*frame);
    } else if (watched == statusBar() && event->type() == QEvent::MouseButtonRelease) {
        ShowActivity();
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {
// The size a child window was given by its opening steps or by the user, and the size it was last
// made to fit; kept on the window so they go with it.
constexpr const char* kWantedSize = "kestruneWantedSize";
constexpr const char* kFittedSize = "kestruneFittedSize";
// The window fills the area and follows it, until the user gives it a size of its own.
constexpr const char* kFillsArea = "kestruneFillsArea";
}  // namespace

void MDIForm1::RememberWantedSize(QMdiSubWindow& frame)
{
    if (frame.isMinimized() || frame.isMaximized())
        return;
    // A size or place the user gave it, not one given to fit the area.
    const bool fills = frame.property(kFillsArea).toBool();
    if (frame.size() != frame.property(kFittedSize).toSize() || (fills && frame.pos() != QPoint(0, 0))) {
        frame.setProperty(kWantedSize, frame.size());
        frame.setProperty(kFillsArea, false);
    }
}

void MDIForm1::FitChildWindow(QMdiSubWindow& frame, bool fill)
{
    frame.installEventFilter(this);
    frame.setProperty(kWantedSize, frame.size());
    frame.setProperty(kFillsArea, fill);
    KeepChildWindowsInside();
}

void MDIForm1::KeepChildWindowsInside()
{
    // A child window larger than the area, or pushed past its edge when the main window shrinks,
    // would lose its title bar, its last rows or its scroll bar out of reach: it is made to fit and
    // moved back in. When the area grows again the window grows back to the size it was given.
    const QSize area = mdiArea_->viewport()->size();
    if (area.isEmpty())
        return;
    for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
        if (frame->isMinimized() || frame->isMaximized())
            continue;
        QRect geometry = frame->geometry();
        const QVariant wanted = frame->property(kWantedSize);
        if (frame->property(kFillsArea).toBool())
            geometry = QRect(QPoint(0, 0), area);
        else
            geometry.setSize((wanted.isValid() ? wanted.toSize() : geometry.size()).boundedTo(area));
        geometry.moveLeft(std::clamp(geometry.left(), 0, area.width() - geometry.width()));
        geometry.moveTop(std::clamp(geometry.top(), 0, area.height() - geometry.height()));
        if (geometry != frame->geometry()) {
            frame->setProperty(kFittedSize, geometry.size());
            frame->setGeometry(geometry);
        }
    }
}

void MDIForm1::HideHowTo()
{
    howToPanel_->hide();
    howToPanel_->setFixedHeight(0);
}

void MDIForm1::ToolbarCommand(ToolbarButton button)
{
    HideHowTo();
    switch (button) {
    case ToolbarButton::OpenEmail:
        ShowOpenDialog();
        break;
    case ToolbarButton::Parse:
        ParseResponse();
        break;
    case ToolbarButton::PrintText:
        PrintParseText(platform_, EnsureParseWindow());
        break;
    case ToolbarButton::Setup:
        ShowSetup();
        break;
    case ToolbarButton::PriorEmail:
        OpenAdjacentEmailFile(-1);
        break;
    case ToolbarButton::NextEmail:
        OpenAdjacentEmailFile(+1);
        break;
    case ToolbarButton::ParseAll:
        ParseAll();
        break;
    }
}

void MDIForm1::SetButtonsVisible(bool visible)
{
    toolbar_->SetButtonsVisible(visible);
}

void MDIForm1::BuildMenus()
{
    mnuFile = new QMenu(QStringLiteral("&File"), this);
    // The keys of the parse window work here too, before it is open (the How to panel names them).
    mnuOpen = mnuFile->addAction(QStringLiteral("&Open Email File"));
    mnuOpen->setShortcut(Qt::Key_F3);
    mnuRecent = mnuFile->addMenu(QStringLiteral("Rece&nt"));
    mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
    FillRecentMenu(*mnuRecent, state_.IniFile, [this](const QString& path) { OpenRecent(path); });
    mnuOpenNext = mnuFile->addAction(QStringLiteral("Open Next Email File"));
    mnuOpenNext->setShortcut(Qt::Key_F4);
    mnuOpenPrior = mnuFile->addAction(QStringLiteral("Open Prior Email File"));
    mnuOpenPrior->setShortcut(Qt::Key_F5);
    mnuParse = mnuFile->addAction(QStringLiteral("Pars&e"));
    mnuParse->setShortcut(Qt::Key_F12);
    mnuParseAll = mnuFile->addAction(QStringLiteral("Parse A&ll..."));
    mnuViewRaw = mnuFile->addAction(QStringLiteral("View Extract File (&Raw)"));
    mnuView = mnuFile->addAction(QStringLiteral("View Extract File (&Tabulated)"));
    mnuViewFormData = mnuFile->addAction(QStringLiteral("View &Form Data..."));
    mnuViewFormData->setObjectName(QStringLiteral("mnuViewFormData"));
    mnuPrint = mnuFile->addAction(QStringLiteral("&Print File Extract"));
    mnuFile->addSeparator();
    mnuFetchMail = mnuFile->addAction(QStringLiteral("Fetch Ma&il..."));
    mnuMailAccounts = mnuFile->addAction(QStringLiteral("Mail &Accounts..."));
    mnuWatchFolder = mnuFile->addAction(QStringLiteral("&Watch Folder..."));
    mnuStopWatching = mnuFile->addAction(QStringLiteral("Stop Watchin&g"));
    mnuActivity = mnuFile->addAction(QStringLiteral("Acti&vity..."));
    mnuFile->addSeparator();
    mnuSetup = mnuFile->addAction(QStringLiteral("&Setup"));
    mnuSetup->setShortcut(Qt::CTRL | Qt::Key_P);
    mnuForms = mnuFile->addAction(QStringLiteral("For&ms..."));
    mnuFile->addSeparator();
    mnuExit = mnuFile->addAction(QStringLiteral("E&xit"));

    mnuHelp = new QMenu(QStringLiteral("&Help"), this);
    mnuOnlineHelp = mnuHelp->addAction(QStringLiteral("Online &Help"));
    mnuTechInfo = mnuHelp->addAction(QStringLiteral("&TechInfo"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    mnuOpenNext->setObjectName(QStringLiteral("mnuOpenNext"));
    mnuOpenPrior->setObjectName(QStringLiteral("mnuOpenPrior"));
    mnuParse->setObjectName(QStringLiteral("mnuParse"));
    mnuParseAll->setObjectName(QStringLiteral("mnuParseAll"));
    mnuForms->setObjectName(QStringLiteral("mnuForms"));
    mnuViewRaw->setObjectName(QStringLiteral("mnuViewRaw"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    mnuFetchMail->setObjectName(QStringLiteral("mnuFetchMail"));
    mnuMailAccounts->setObjectName(QStringLiteral("mnuMailAccounts"));
    mnuWatchFolder->setObjectName(QStringLiteral("mnuWatchFolder"));
    mnuStopWatching->setObjectName(QStringLiteral("mnuStopWatching"));
    mnuActivity->setObjectName(QStringLiteral("mnuActivity"));
    mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuOnlineHelp->setObjectName(QStringLiteral("mnuOnlineHelp"));
    mnuTechInfo->setObjectName(QStringLiteral("mnuTechInfo"));
    // Opening a menu takes the toolbar's tooltip away.
    connect(mnuFile, &QMenu::aboutToShow, this, [this] {
        toolbar_->HideTip();
        mnuStopWatching->setEnabled((watch_ && watch_->Watching()) || !mailWatch_->Account().empty());
    });
    connect(mnuHelp, &QMenu::aboutToShow, this, [this] { toolbar_->HideTip(); });

    connect(mnuOpen, &QAction::triggered, this, &MDIForm1::ShowOpenDialog);
    connect(mnuOpenNext, &QAction::triggered, this, [this] { OpenAdjacentEmailFile(+1); });
    connect(mnuOpenPrior, &QAction::triggered, this, [this] { OpenAdjacentEmailFile(-1); });
    connect(mnuParse, &QAction::triggered, this, [this] { ParseResponse(); });
    connect(mnuParseAll, &QAction::triggered, this, &MDIForm1::ParseAll);
    connect(mnuForms, &QAction::triggered, this, [this] { ShowForms(); });
    connect(mnuPrint, &QAction::triggered, this,
            [this] { PrintFileExtract(state_, platform_, extractDialog_, printDialog_); });
    connect(mnuViewRaw, &QAction::triggered, this, [this] { OpenExtractFile(extractDialog_, false, false); });
    connect(mnuView, &QAction::triggered, this, [this] { OpenExtractFile(extractDialog_, false, true); });
    formData_ = new FormDataView(
        state_, platform_,
        [this](const QString& path, const QString& caption) {
            ShowExtractTable(path);
            // The caption names the form's table, not the file it was read into.
            Displayform* table = TableWindow();
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(table, &Displayform::tableLoaded, table, [table, caption, once](bool) {
                QString title = caption;
                table->setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
                QObject::disconnect(*once);
            });
        },
        this);
    connect(formData_, &FormDataView::statusMessage, this, &MDIForm1::ShowStatus);
    connect(mnuViewFormData, &QAction::triggered, formData_, &FormDataView::Open);
    connect(mnuSetup, &QAction::triggered, this, &MDIForm1::ShowSetup);
    connect(mnuFetchMail, &QAction::triggered, this, &MDIForm1::FetchMail);
    connect(mnuMailAccounts, &QAction::triggered, this, [this] { ShowMailAccounts(); });
    connect(mnuWatchFolder, &QAction::triggered, this, &MDIForm1::WatchFolder);
    connect(mnuStopWatching, &QAction::triggered, this, &MDIForm1::StopWatching);
    connect(mnuActivity, &QAction::triggered, this, [this] { ShowActivity(); });
    connect(mnuExit, &QAction::triggered, this, &MDIForm1::Exit);
    connect(mnuOnlineHelp, &QAction::triggered, this, &MDIForm1::ShowHelp);
    connect(mnuTechInfo, &QAction::triggered, this, &MDIForm1::TechInfo);

    ShowMenusFor(nullptr);
}

void MDIForm1::ShowMenusFor(QMdiSubWindow* active)
{
    if (!active)
        active = mdiArea_->currentSubWindow();
    const bool parseActive = active && Singledisplay_ && active->widget() == Singledisplay_;
    // The table view hides the toolbar buttons; the parse window shows them again.
    if (active && Displayform_ && active->widget() == Displayform_) {
        SetButtonsVisible(false);
        HideHowTo();  // it would stand above the table
    }
    else if (parseActive)
        SetButtonsVisible(true);
    menuBar()->clear();
    const bool tableActive = active && Displayform_ && active->widget() == Displayform_;
    const QList<QMenu*> menus = parseActive  ? Singledisplay_->Menus()
                                : tableActive ? QList<QMenu*>{mnuFile, Displayform_->Menu(), mnuHelp}
                                              : QList<QMenu*>{mnuFile, mnuHelp};
    for (QMenu* menu : menus)
        menuBar()->addMenu(menu);
}

Singledisplay& MDIForm1::EnsureParseWindow()
{
    if (Singledisplay_)
        return *Singledisplay_;
    auto* window = new Singledisplay(state_, platform_);
    QMdiSubWindow* frame = mdiArea_->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    Singledisplay_ = window;

    connect(window, &Singledisplay::openEmailRequested, this, &MDIForm1::ShowOpenDialog);
    connect(window, &Singledisplay::openRecentRequested, this, &MDIForm1::OpenRecent);
    connect(window, &Singledisplay::openNextRequested, this, [this] { OpenAdjacentEmailFile(+1); });
    connect(window, &Singledisplay::openPriorRequested, this, [this] { OpenAdjacentEmailFile(-1); });
    connect(window, &Singledisplay::parseRequested, this, &MDIForm1::ParseResponse);
    connect(window, &Singledisplay::parseAllRequested, this, &MDIForm1::ParseAll);
    connect(window, &Singledisplay::watchFolderRequested, this, &MDIForm1::WatchFolder);
    connect(window, &Singledisplay::stopWatchingRequested, this, &MDIForm1::StopWatching);
    connect(window, &Singledisplay::printRequested, this, [this, window] { PrintParseText(platform_, *window); });
    connect(window, &Singledisplay::printExtractRequested, this,
            [this] { PrintFileExtract(state_, platform_, extractDialog_, printDialog_); });
    connect(window, &Singledisplay::fetchMailRequested, this, &MDIForm1::FetchMail);
    connect(window, &Singledisplay::mailAccountsRequested, this, [this] { ShowMailAccounts(); });
    connect(window, &Singledisplay::activityRequested, this, [this] { ShowActivity(); });
    connect(window, &Singledisplay::viewFormDataRequested, formData_, &FormDataView::Open);
    connect(window, &Singledisplay::exitRequested, this, &MDIForm1::Exit);
    connect(window, &Singledisplay::openRawRequested, this,
            [this, window] { OpenExtractFile(window->ExtractDialog(), true, false); });
    connect(window, &Singledisplay::openTabulatedRequested, this,
            [this, window] { OpenExtractFile(window->ExtractDialog(), true, true); });
    connect(window, &Singledisplay::setupRequested, this, &MDIForm1::ShowSetup);
    connect(window, &Singledisplay::formsRequested, this, [this] { ShowForms(); });
    connect(window, &Singledisplay::fileMenuOpening, this, [this, window] {
        window->SetStopWatchingEnabled((watch_ && watch_->Watching()) || !mailWatch_->Account().empty());
    });
    connect(window, &Singledisplay::newFormRequested, this, &MDIForm1::NewFormFromResponse);
    connect(window, &Singledisplay::helpRequested, this, &MDIForm1::ShowHelp);
    connect(window, &Singledisplay::techInfoRequested, this, &MDIForm1::TechInfo);
    connect(window, &Singledisplay::statusMessage, this, &MDIForm1::ShowStatus);
    connect(frame, &QObject::destroyed, this, [this] { ShowMenusFor(nullptr); });

    window->RunOpeningSteps();
    // Its opening size was meant to fill a maximised frame below the toolbar: it fills the area
    // the frame has, whatever its strips and bars take.
    FitChildWindow(*frame, true);
    window->show();
    mdiArea_->setActiveSubWindow(frame);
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

void MDIForm1::OpenRecent(const QString& path)
{
    // A folder (or Maildir) opens in the Open dialog; an e-mail or mailbox loads.
    if (QFileInfo(path).isDir()) {
        Openfile& dialog = EnsureOpenDialog();
        if (!dialog.SetDirPath(path)) {
            ShowStatus(QStringLiteral("Cannot open ") + path);
            return;
        }
        ShowOpenDialog();
        return;
    }
    Singledisplay& window = EnsureParseWindow();
    const bool loaded = LoadEmailPath(state_, platform_, window, path);
    window.show();
    if (loaded)
        FollowLoadedFile(path);
    ShowStatus((loaded ? QStringLiteral("Loaded ") : QStringLiteral("Cannot read ")) + path);
}

void MDIForm1::FollowLoadedFile(const QString& path)
{
    // Next and prior go on from the file loaded, in its folder, not from wherever the Open dialog
    // was; a folder that cannot be listed leaves the dialog where it is.
    EnsureOpenDialog().ShowFile(path);
}

void MDIForm1::ShowOpenDialog()
{
    Openfile& dialog = EnsureOpenDialog();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

namespace {

QStringList LocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

void MDIForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MDIForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    OpenDropped(paths);
}

void MDIForm1::OpenDropped(const QStringList& paths)
{
    const QFileInfo first(paths.front());
    if (first.isDir()) {
        Openfile& dialog = EnsureOpenDialog();
        if (!dialog.SetDirPath(first.absoluteFilePath())) {
            ShowStatus(QStringLiteral("Cannot open ") + paths.front());
            return;
        }
        ShowOpenDialog();
        return;
    }
    if (paths.size() > 1) {  // several files: their folder in the Open dialog, the first one shown
        Openfile& dialog = EnsureOpenDialog();
        if (dialog.SetDirPath(first.absolutePath())) {
            for (int i = 0; i < dialog.Count(); ++i) {
                if (dialog.Entry(i) == first.fileName()) {
                    dialog.SetSelectedIndex(i);
                    LoadEmailEntry(i, MailboxStart::First);
                    return;
                }
            }
        }
    }
    Singledisplay& window = EnsureParseWindow();
    const bool loaded = LoadEmailPath(state_, platform_, window, first.absoluteFilePath());
    window.show();
    if (loaded)
        FollowLoadedFile(first.absoluteFilePath());
    ShowStatus((loaded ? QStringLiteral("Loaded ") : QStringLiteral("Cannot read ")) + first.fileName() +
               (loaded && state_.Mailbox ? MailboxPosition(*state_.Mailbox) : QString()));
}

void MDIForm1::LoadEmailFile(int index)
{
    LoadEmailEntry(index, MailboxStart::First);
}

void MDIForm1::LoadEmailEntry(int index, MailboxStart start)
{
    Singledisplay& window = EnsureParseWindow();
    Openfile& dialog = EnsureOpenDialog();
    kestrune::LoadEmailFile(state_, platform_, window, dialog, index, start);
    QString counted = QStringLiteral(" (file %1 of %2)")
                          .arg(CountText(static_cast<unsigned long long>(dialog.SelectedIndex() + 1)),
                               CountText(static_cast<unsigned long long>(dialog.Count())));
    if (state_.Mailbox)
        counted = MailboxPosition(*state_.Mailbox) + counted;
    ShowStatus((window.FileboxText().isEmpty() ? QStringLiteral("Cannot read ") : QStringLiteral("Loaded ")) +
               dialog.Entry(index) + counted);
}

void MDIForm1::OpenAdjacentEmailFile(int step)
{
    // Within a mailbox, its messages come first.
    if (const std::shared_ptr<OpenMailbox> mailbox = state_.Mailbox) {
        const std::size_t count = mailbox->index->count();
        const bool inside = step < 0 ? mailbox->current >= static_cast<std::size_t>(-step)
                                     : mailbox->current + static_cast<std::size_t>(step) < count;
        if (inside) {
            mailbox->current = step < 0 ? mailbox->current - static_cast<std::size_t>(-step)
                                        : mailbox->current + static_cast<std::size_t>(step);
            ShowMailboxMessage(state_, platform_, EnsureParseWindow());
            ShowStatus(QStringLiteral("Loaded ") + QFileInfo(mailbox->path).fileName() + MailboxPosition(*mailbox));
            return;
        }
    }
    Openfile& dialog = EnsureOpenDialog();
    const int position = dialog.SelectedIndex();
    if (position < 0) {
        ShowOpenDialog();
        return;
    }
    const int next = position + step;
    // Past either end nothing changes, the selection included, and the status bar says why.
    if (next >= dialog.Count()) {
        ShowStatus(QStringLiteral("Last file of the folder"));
        return;
    }
    if (next < 0) {
        ShowStatus(QStringLiteral("First file of the folder"));
        return;
    }
    dialog.SetSelectedIndex(next);
    LoadEmailEntry(next, step < 0 ? MailboxStart::Last : MailboxStart::First);
}

Displayform& MDIForm1::EnsureTableWindow()
{
    if (Displayform_)
        return *Displayform_;
    auto* table = new Displayform(state_, platform_);
    QMdiSubWindow* frame = mdiArea_->addSubWindow(table);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    Displayform_ = table;
    connect(table, &Displayform::statusMessage, this, &MDIForm1::ShowStatus);
    table->RunOpeningSteps();
    FitChildWindow(*frame, false);
    // Brought forward once its file is read; a file that fails leaves it where it is, silently.
    connect(table, &Displayform::tableLoaded, this, [this, table](bool ok) {
        if (!ok)
            return;
        table->show();
        mdiArea_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(table->parentWidget()));
    });
    return *table;
}

void MDIForm1::ShowExtractTable(const QString& path)
{
    EnsureTableWindow().ShowExtractTable(ToPath(path));
}

void MDIForm1::OpenExtractFile(CommonDialog& dialog, bool offerExportFile, bool tabulated)
{
    const QString appPath = FromPath(state_.AppPath);
    dialog.Flags = 0;
    dialog.Filter = QStringLiteral("Parsing Files(*.txt)|*.txt");
    dialog.InitDir = appPath;
    if (offerExportFile)
        dialog.FileName = appPath + QStringLiteral("export.txt");
    if (!platform_.ShowOpen(dialog))
        return;
    if (tabulated) {
        ShowExtractTable(dialog.FileName);
    } else if (!platform_.StartEditor(dialog.FileName)) {
        platform_.MsgBox(QStringLiteral("Cannot open ") + dialog.FileName +
                             QStringLiteral(" in a text editor: no editor could be started. Set the environment "
                                            "variable KESTRUNE_EDITOR to your editor's command (for example "
                                            "KESTRUNE_EDITOR=gedit), or install xdg-open."),
                         MsgIcon::Warning);
    }
}

void MDIForm1::ParseResponse()
{
    Singledisplay& window = EnsureParseWindow();
    kestrune::ParseResponse(state_, platform_, window, [this] { ShowOpenDialog(); });
    ShowStatus(statusBar()->currentMessage());  // the tooltip follows the new record
}

ParseAllRun* MDIForm1::ParseAllInProgress() const
{
    return parseAll_;
}

FolderWatch* MDIForm1::Watch() const
{
    return watch_;
}

void MDIForm1::WatchFolder()
{
    const std::vector<std::string> accounts = ImapAccountNames(state_.IniFile);
    if (!accounts.empty()) {
        QStringList items{QStringLiteral("A folder, Maildir or mailbox on this computer...")};
        for (const std::string& name : accounts)
            items << QStringLiteral("Mail account %1").arg(FromUtf8(name));
        const int picked = platform_.ChooseItem(QStringLiteral("Watch:"), QStringLiteral("Watch Folder"), items);
        if (picked < 0)
            return;
        if (picked > 0) {
            WatchAccount(accounts[static_cast<std::size_t>(picked - 1)]);
            return;
        }
    }
    const QString start = OpenDialog() ? OpenDialog()->Directory() : QString();
    const QString folder = platform_.ChooseFolderOrFile(QStringLiteral("Watch Folder: a folder, Maildir or mailbox"),
                                                        start, QStringLiteral("&Watch"));
    if (folder.isEmpty())
        return;
    AddRecentFile(state_.IniFile, ToPath(folder));
    std::optional<IntakeTarget> target =
        ChooseBatchExportFile(state_, platform_, ParseWindow(), QStringLiteral("Watch Folder"));
    if (!target)
        return;
    if (!watch_) {
        watch_ = new FolderWatch(state_, platform_, this);
        connect(watch_, &FolderWatch::statusMessage, this, &MDIForm1::ShowStatus);
    }
    if (!watch_->Start(folder, std::move(*target)))
        ShowStatus(QStringLiteral("Cannot watch ") + folder);
}

void MDIForm1::WatchAccount(const std::string& name)
{
    if (mailFetch_) {
        ShowStatus(QStringLiteral("Fetch Mail is running."));
        return;
    }
    mailWatch_->Start(name);
}

void MDIForm1::StopWatching()
{
    if (const std::string account = mailWatch_->Account(); !account.empty()) {
        mailWatch_->Stop();
        ShowStatus(QStringLiteral("Stopped watching mail account %1").arg(FromUtf8(account)));
    }
    if (!watch_ || !watch_->Watching())
        return;
    const std::size_t exported = watch_->Exported();
    watch_->Stop();
    ShowStatus(QStringLiteral("Stopped watching: %1 new response%2 exported")
                   .arg(CountText(exported))
                   .arg(exported == 1 ? QString() : QStringLiteral("s")));
}

void MDIForm1::ParseAll()
{
    if (parseAll_) {  // one run at a time: its progress dialog is up
        ShowStatus(QStringLiteral("Parse All is running."));
        return;
    }
    Singledisplay& window = EnsureParseWindow();
    // Owned by this window: closing it during a run stops the run after the record being
    // written. The parse window may close meanwhile: the run reports here.
    auto* run = new ParseAllRun(state_, platform_, this);
    run->setParent(this);
    connect(run, &ParseAllRun::statusMessage, this, &MDIForm1::ShowStatus);
    connect(run, &ParseAllRun::openRequested, this, &MDIForm1::OpenTakenMessage);
    parseAll_ = run;  // running from its first question on
    if (!run->Start(ParseAllSourcesOf(state_, OpenDialog()), &window))
        delete run;
}

MailFetchRun* MDIForm1::MailFetchInProgress() const
{
    return mailFetch_;
}

MailFetchRun* MDIForm1::NewMailFetch()
{
    if (mailFetch_)
        return nullptr;
    // Owned by this window: closing it during a fetch stops the fetch after the record being
    // written.
    // Nothing of a fetch shows in the parse window: it is not opened for one.
    auto* run = new MailFetchRun(state_, platform_, ParseWindow(), this);
    run->setParent(this);
    connect(run, &MailFetchRun::statusMessage, this, &MDIForm1::ShowStatus);
    // Counted as running before it asks the keyring, which answers later: meanwhile neither a
    // click nor the watch's timer starts a second fetch.
    mailFetch_ = run;
    connect(run, &MailFetchRun::finished, this, [this] { mailFetch_ = nullptr; });
    return run;
}

void MDIForm1::FetchMail()
{
    MailFetchRun* run = NewMailFetch();
    if (!run) {  // one fetch at a time: its progress dialog is up, or the keyring is being asked
        ShowStatus(QStringLiteral("Fetch Mail is running."));
        return;
    }
    if (!run->Start())
        delete run;
}

MailAccounts& MDIForm1::ShowMailAccounts()
{
    if (!mailAccounts_)
        mailAccounts_ = new MailAccounts(state_, platform_, this);
    mailAccounts_->show();
    mailAccounts_->raise();
    mailAccounts_->activateWindow();
    return *mailAccounts_;
}

FormsDialog& MDIForm1::ShowForms()
{
    if (!forms_)
        forms_ = new FormsDialog(state_, platform_, this);
    forms_->show();
    forms_->raise();
    forms_->activateWindow();
    return *forms_;
}

void MDIForm1::NewFormFromResponse()
{
    Singledisplay& window = EnsureParseWindow();
    if (window.IsBlank() || window.FileboxText().isEmpty()) {
        window.ShowStatus(QStringLiteral("New Form: open an e-mail that holds a response first."));
        return;
    }
    // The e-mail as loaded: its header block, then its body.
    LoadedEmail email;
    const std::string shown = window.TextBeforeParse().empty() ? window.TextBytes() : window.TextBeforeParse();
    const std::string& headers = window.HeaderText();
    const std::string_view body = window.BodyOf(shown);
    if (!headers.empty() && (window.ShownHeaderText().empty() || body.size() < shown.size())) {
        // Every header field, whichever the window shows.
        email.text = headers + std::string(body);
        email.isMessage = true;
        email.bodyStart = headers.size();  // the header block ends with its empty line
    } else {
        email.text = shown;
    }
    if (!window.FileboxText().isEmpty())
        email.html = window.EmailHtml();  // a notification's structure is in its HTML part
    const MessageHead head = ReadMessageHead(headers);
    // The sender's address alone: the name before it differs from one response to the next.
    std::string from = head.from;
    if (const auto open = from.rfind('<'); open != std::string::npos && from.find('>', open) != std::string::npos)
        from = from.substr(open + 1, from.find('>', open) - open - 1);
    const QString base = QFileInfo(window.FileboxText()).completeBaseName();
    std::string name = "Form";
    for (int n = 1; HasFormSection(state_.IniFile, name); ++n)
        name = "Form" + std::to_string(n + 1);
    LearnedForm learned = LearnForm(name, email, state_.Settings, from, head.subject);
    if (!learned.form) {
        platform_.MsgBox(QStringLiteral("No form can be made from this e-mail: %1.").arg(FromUtf8(learned.reason)),
                         MsgIcon::Warning, QStringLiteral("New Form"));
        return;
    }
    ShowForms().ShowNewForm(*learned.form);
    const std::size_t fields = learned.form->fields.size();
    window.ShowStatus(QStringLiteral("New form from %1: %2 field%3; check it and Save")
                          .arg(base, CountText(fields), fields == 1 ? QString() : QStringLiteral("s")));
}

ActivityWindow* MDIForm1::ActivityList() const
{
    return activityWindow_;
}

ActivityWindow& MDIForm1::ShowActivity()
{
    if (!activityWindow_) {
        activityWindow_ = new ActivityWindow(*activity_, this);
        connect(activityWindow_, &ActivityWindow::openRequested, this, &MDIForm1::OpenTakenMessage);
    }
    activity_->Flush();
    activityWindow_->show();
    activityWindow_->raise();
    activityWindow_->activateWindow();
    return *activityWindow_;
}

void MDIForm1::OpenTakenMessage(const QString& path, std::optional<std::size_t> message)
{
    Singledisplay& window = EnsureParseWindow();
    const bool loaded = kestrune::OpenTakenMessage(state_, platform_, window, path, message);
    window.show();
    mdiArea_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window.parentWidget()));
    ShowStatus((loaded ? QStringLiteral("Loaded ") : QStringLiteral("Cannot read ")) + QFileInfo(path).fileName() +
               (loaded && state_.Mailbox ? MailboxPosition(*state_.Mailbox) : QString()));
}

void MDIForm1::ShowSetup()
{
    if (!Settingform_) {
        Settingform_ = new Settingform(state_, platform_, this);
        // The preview follows the parse window: its selection, else the e-mail it shows.
        Settingform_->SetPreviewSource([this] {
            PreviewText text;
            const Singledisplay* window = Singledisplay_;
            if (!window)
                return text;
            text.selection = window->SelectedBytes();
            text.email = window->TextBeforeParse().empty() ? window->TextBytes() : window->TextBeforeParse();
            text.bodyStart = text.email.size() - window->BodyOf(text.email).size();
            text.name = window->FileboxText().isEmpty() ? QString() : QFileInfo(window->FileboxText()).fileName();
            if (!window->FileboxText().isEmpty())
                text.html = window->EmailHtml();
            return text;
        });
    }
    Settingform_->show();
    Settingform_->raise();
    Settingform_->activateWindow();
}

void MDIForm1::ShowHelp()
{
    ShowHelpAt({});
}

void MDIForm1::ShowHelpAt(const QString& anchor)
{
    if (!HelpWindow_)
        HelpWindow_ = new HelpWindow(this);
    HelpWindow_->ShowFile(FromUtf8(state_.HelpFile), anchor);
}

void MDIForm1::TechInfo()
{
    platform_.MsgBox(QStringLiteral("Application: ") + state_.AppTitle + QStringLiteral(" ") + state_.AppDate,
                     MsgIcon::Information, QStringLiteral("TechInfo"));
}

void MDIForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Activate();
}

bool MDIForm1::TableWindowActive() const
{
    const QMdiSubWindow* active = mdiArea_->currentSubWindow();
    return active && Displayform_ && active->widget() == Displayform_;
}

void MDIForm1::Activate()
{
    // Coming back to the program while the table view is the active child keeps its buttons hidden.
    SetButtonsVisible(!TableWindowActive());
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
    if (LoadEmailPath(state_, platform_, window, state_.CommandLine)) {
        FollowLoadedFile(state_.CommandLine);
        ShowStatus(QStringLiteral("Loaded ") + QFileInfo(state_.CommandLine).fileName());
    }
}

void MDIForm1::ShowHowTo()
{
    howToText_->setText(HowToText());
    howToPanel_->show();
    FitHowTo(size());
}

void MDIForm1::FitHowTo(QSize windowSize)
{
    if (howToPanel_->isHidden())
        return;
    // As tall as its text at the window's width and font, up to half the window. Measured from
    // the window's width, as the panel's own is not laid out yet while the window resizes.
    QLayout* layout = howToPanel_->layout();
    const QMargins margins = layout->contentsMargins();
    const QWidget* close = howToPanel_->findChild<QToolButton*>();
    const int room = howToScroll_->width() > 0 && howToPanel_->width() == windowSize.width()
                         ? howToScroll_->width()
                         : windowSize.width() - margins.left() - margins.right() - layout->spacing() -
                               (close ? close->sizeHint().width() : 0);
    const int textWidth = std::max(1, room);
    const int needed = howToText_->heightForWidth(textWidth) + margins.top() + margins.bottom();
    howToPanel_->setFixedHeight(std::max(0, std::min(needed, windowSize.height() / 2)));
}

void MDIForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FitHowTo(event->size());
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

bool MDIForm1::KeepOrDropParsedRecord()
{
    if (state_.RecordText().empty() || state_.Parsed->exported || !Singledisplay_)
        return true;
    Singledisplay& window = *Singledisplay_;
    QStringList items;
    for (int i = 0; i < window.ExportItemCount(); ++i)
        items << QStringLiteral("Export to %1").arg(window.ExportItemName(i));
    items << QStringLiteral("Discard the record");
    const int chosen = platform_.ChooseItem(QStringLiteral("The record parsed last was never exported:"),
                                            QStringLiteral("Exit"), items);
    if (chosen < 0)
        return false;  // Cancel: the program stays
    if (chosen < window.ExportItemCount()) {
        kestrune::Export(state_, platform_, window, chosen);
        return state_.Parsed && state_.Parsed->exported;  // a failed export keeps the program open, its reason shown
    }
    return true;
}

void MDIForm1::closeEvent(QCloseEvent* event)
{
    if (!KeepOrDropParsedRecord()) {
        event->ignore();
        ending_ = false;
        return;
    }
    if (!ending_) {
        ending_ = true;
        WriteDefaultDir();
    }
    event->accept();
    // Ends at once, even while the Setup dialog or the help stays open.
    QCoreApplication::quit();
}

}  // namespace kestrune
