// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/singledisplay.h"

#include "app/converters.h"
#include "app/recentmenu.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "input/emailtext.h"
#include "app/commands/exportcommands.h"
#include "app/largetextview.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/twips.h"

namespace kestrune {
namespace {

constexpr int kHeightBelowScreen = 1980;  // the window is this much less high than the screen
constexpr int kTextboxWidthLess = 120;    // the text box is this much narrower than the window
constexpr int kTextboxHeightLess = 405;   // and this much less high
constexpr double kTextboxPointSize = 9.75;

// Past this the text box takes too long and too much memory to build its blocks (about a
// second and 25 bytes a byte for 10 MB); such texts are shown read-only in a LargeTextView.
constexpr std::size_t kLongTextBytes = std::size_t{1} << 20;
constexpr std::size_t kLongTextLines = 20000;

template <typename Text, typename Char>
bool IsLongText(const Text& text, Char lineFeed)
{
    return static_cast<std::size_t>(text.size()) > kLongTextBytes ||
           static_cast<std::size_t>(std::count(text.begin(), text.end(), lineFeed)) > kLongTextLines;
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

QMenu* AddMenu(QWidget* window, const char* name, const QString& title)
{
    auto* menu = new QMenu(title, window);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

}  // namespace

Singledisplay::Singledisplay(Mainmodule& state, Platform& platform, QWidget* parent)
    : QWidget(parent), state_(state), platform_(platform)
{
    Textbox = new QPlainTextEdit(this);
    Textbox->setObjectName(QStringLiteral("Textbox"));
    Textbox->setFrameShape(QFrame::NoFrame);
    Textbox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Textbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Textbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Textbox->installEventFilter(this);
    // Save As, Append and Print follow the text at all times, not only when the menu opens.
    connect(Textbox, &QPlainTextEdit::textChanged, this, &Singledisplay::UpdateFileCommands);

    BigText = new LargeTextView(this);
    BigText->setObjectName(QStringLiteral("BigText"));
    BigText->setFrameShape(QFrame::NoFrame);
    BigText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BigText->hide();
    BigText->installEventFilter(this);
    connect(BigText, &LargeTextView::textChanged, this, &Singledisplay::UpdateFileCommands);
    connect(BigText, &LargeTextView::editRefused, this, [this] {
        ShowStatus(QStringLiteral("This text is too long to edit here: copy what you need, or paste over it "
                                  "or clear the screen to replace it."));
    });

    Filebox = new QLabel(this);
    Filebox->setObjectName(QStringLiteral("Filebox"));
    Filebox->hide();

    BuildMenus();
    // The text box's own context menu edits; the long-text view's offers what it can do.
    BigText->setContextMenuPolicy(Qt::ActionsContextMenu);
    BigText->addActions({mnuCopy, mnuPaste, mnuSelectall, mnuClearScreen});
    SetCaption(QStringLiteral("Parse Data"));
    UpdateFileCommands();
}

void Singledisplay::BuildMenus()
{
    mnuFile = AddMenu(this, "mnuFile", QStringLiteral("&File"));
    mnuOpenEmail = AddItem(mnuFile, "mnuOpenEmail", QStringLiteral("&Open Email File"), Qt::Key_F3);
    mnuRecent = mnuFile->addMenu(QStringLiteral("Rece&nt"));
    mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
    FillRecentMenu(*mnuRecent, state_.IniFile, [this](const QString& path) { emit openRecentRequested(path); });
    mnuOpenNext = AddItem(mnuFile, "mnuOpenNext", QStringLiteral("Open Next Email File"), Qt::Key_F4);
    mnuOpenPrior = AddItem(mnuFile, "mnuOpenPrior", QStringLiteral("Open Prior Email File"), Qt::Key_F5);
    mnuFile->addSeparator();
    mnuParse = AddItem(mnuFile, "mnuParse", QStringLiteral("Pars&e"), Qt::Key_F12);
    mnuParseAll = AddItem(mnuFile, "mnuParseAll", QStringLiteral("Parse A&ll..."));
    mnuWatchFolder = AddItem(mnuFile, "mnuWatchFolder", QStringLiteral("&Watch Folder..."));
    mnuStopWatching = AddItem(mnuFile, "mnuStopWatching", QStringLiteral("Stop Watchin&g"));
    mnuFetchMail = AddItem(mnuFile, "mnuFetchMail", QStringLiteral("Fetch &Mail..."));
    mnuMailAccounts = AddItem(mnuFile, "mnuMailAccounts", QStringLiteral("Mail Acco&unts..."));
    mnuActivity = AddItem(mnuFile, "mnuActivity", QStringLiteral("Acti&vity..."));
    mnuOpen = AddItem(mnuFile, "mnuOpen", QStringLiteral("Open File (&Raw)"), Qt::CTRL | Qt::Key_R);
    mnuOpenTab = AddItem(mnuFile, "mnuOpenTab", QStringLiteral("Open File (&Tabulated)"), Qt::CTRL | Qt::Key_T);
    mnuViewFormData = AddItem(mnuFile, "mnuViewFormData", QStringLiteral("View &Form Data..."));
    mnuSaveAS = AddItem(mnuFile, "mnuSaveAS", QStringLiteral("&Save As"), Qt::CTRL | Qt::Key_A);
    mnuSave = AddItem(mnuFile, "mnuSave", QStringLiteral("&Append"), Qt::CTRL | Qt::Key_S);
    mnuPrint = AddItem(mnuFile, "mnuPrint", QStringLiteral("&Print File Extract"), Qt::CTRL | Qt::Key_P);
    mnuPrintExtract = AddItem(mnuFile, "mnuPrintExtract", QStringLiteral("Print an Extract F&ile..."));
    mnuFile->addSeparator();
    const Qt::Key exportKeys[] = {Qt::Key_F8, Qt::Key_F7, Qt::Key_F6};
    for (int i = 0; i < 3; ++i)
        mnuexp.push_back(AddItem(mnuFile, "", QStringLiteral("Export&%1").arg(i + 1), exportKeys[i]));
    mnuExportReversed = AddItem(mnuFile, "mnuExportReversed", QStringLiteral("Reverse Field Sequence"));
    mnuFile->addSeparator();
    mnuDeleteExportFile = mnuFile->addMenu(QStringLiteral("&Delete Export Files"));
    mnuDeleteExportFile->setObjectName(QStringLiteral("mnuDeleteExportFile"));
    for (int i = 0; i < 3; ++i)
        mnuKillFile.push_back(AddItem(mnuDeleteExportFile, "", QStringLiteral("Delete Export&%1 File").arg(i + 1)));
    mnuFile->addSeparator();
    mnuClose = AddItem(mnuFile, "mnuClose", QStringLiteral("&Close"));
    mnuFile->addSeparator();
    mnuExit = AddItem(mnuFile, "mnuExit", QStringLiteral("E&xit"));

    mnuEdit = AddMenu(this, "mnuEdit", QStringLiteral("&Edit"));
    mnuUndo = AddItem(mnuEdit, "mnuUndo", QStringLiteral("&Undo"), Qt::CTRL | Qt::Key_Z);
    mnuEdit->addSeparator();
    mnuCopy = AddItem(mnuEdit, "mnuCopy", QStringLiteral("&Copy"), Qt::CTRL | Qt::Key_C);
    mnuPaste = AddItem(mnuEdit, "mnuPaste", QStringLiteral("&Paste"), Qt::CTRL | Qt::Key_V);
    mnuEdit->addSeparator();
    mnuSelectall = AddItem(mnuEdit, "mnuSelectall", QStringLiteral("&Select All"));
    mnuClearScreen = AddItem(mnuEdit, "mnuClearScreen", QStringLiteral("Clea&r Screen"));

    mnuView = AddMenu(this, "mnuView", QStringLiteral("&View"));
    mnuAllHeaders = AddItem(mnuView, "mnuAllHeaders", QStringLiteral("All &Headers"));
    mnuAllHeaders->setCheckable(true);
    allHeaders_ = ReadIniValue(state_.IniFile, "Settings", "AllHeaders", "0", 10) == "1";
    mnuAllHeaders->setChecked(allHeaders_);
    connect(mnuAllHeaders, &QAction::toggled, this, &Singledisplay::SetAllHeaders);

    mnuSetting = AddMenu(this, "mnuSetting", QStringLiteral("Set&up"));
    mnuSettings = AddItem(mnuSetting, "mnuSettings", QStringLiteral("Set&up"));
    mnuForms = AddItem(mnuSetting, "mnuForms", QStringLiteral("&Forms..."));
    mnuNewForm = AddItem(mnuSetting, "mnuNewForm", QStringLiteral("&New Form from This Response..."));

    mnuHelp = AddMenu(this, "mnuHelp", QStringLiteral("&Help"));
    mnuOnlineHelp = AddItem(mnuHelp, "mnuOnlineHelp", QStringLiteral("Online &Help"));
    mnuTechInfo = AddItem(mnuHelp, "mnuTechInfo", QStringLiteral("&TechInfo"));

    connect(mnuOpenEmail, &QAction::triggered, this, &Singledisplay::openEmailRequested);
    connect(mnuOpenNext, &QAction::triggered, this, &Singledisplay::openNextRequested);
    connect(mnuOpenPrior, &QAction::triggered, this, &Singledisplay::openPriorRequested);
    connect(mnuParse, &QAction::triggered, this, &Singledisplay::parseRequested);
    connect(mnuParseAll, &QAction::triggered, this, &Singledisplay::parseAllRequested);
    connect(mnuWatchFolder, &QAction::triggered, this, &Singledisplay::watchFolderRequested);
    connect(mnuStopWatching, &QAction::triggered, this, &Singledisplay::stopWatchingRequested);
    connect(mnuOpen, &QAction::triggered, this, &Singledisplay::openRawRequested);
    connect(mnuPrint, &QAction::triggered, this, &Singledisplay::printRequested);
    connect(mnuPrintExtract, &QAction::triggered, this, &Singledisplay::printExtractRequested);
    connect(mnuFetchMail, &QAction::triggered, this, &Singledisplay::fetchMailRequested);
    connect(mnuMailAccounts, &QAction::triggered, this, &Singledisplay::mailAccountsRequested);
    connect(mnuActivity, &QAction::triggered, this, &Singledisplay::activityRequested);
    connect(mnuViewFormData, &QAction::triggered, this, &Singledisplay::viewFormDataRequested);
    connect(mnuExit, &QAction::triggered, this, &Singledisplay::exitRequested);
    connect(mnuOpenTab, &QAction::triggered, this, &Singledisplay::openTabulatedRequested);
    connect(mnuSaveAS, &QAction::triggered, this, [this] {
        SaveAs(state_, platform_, *this);
        UpdateFileCommands();  // a new Append target enables Append at once
    });
    connect(mnuSave, &QAction::triggered, this, [this] { Append(*this); });
    connect(mnuFile, &QMenu::aboutToShow, this, [this] {
        FileMenuOpening(*this);
        emit fileMenuOpening();
    });
    for (int i = 0; i < 3; ++i)
        ConnectExportItems(i);
    connect(mnuExportReversed, &QAction::triggered, this, [this] { ReverseFieldSequence(state_, *this); });
    connect(mnuClose, &QAction::triggered, this, [this] {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->close();
        else
            close();
    });
    connect(mnuEdit, &QMenu::aboutToShow, this, &Singledisplay::EditMenuOpening);
    // Enabled again once the menu closes, so the shortcuts keep working; the commands test
    // the same conditions themselves.
    connect(mnuEdit, &QMenu::aboutToHide, this, [this] {
        mnuCopy->setEnabled(true);
        mnuPaste->setEnabled(true);
    });
    connect(mnuUndo, &QAction::triggered, this, &Singledisplay::Undo);
    connect(mnuCopy, &QAction::triggered, this, &Singledisplay::Copy);
    connect(mnuPaste, &QAction::triggered, this, &Singledisplay::Paste);
    connect(mnuSelectall, &QAction::triggered, this, &Singledisplay::SelectAll);
    connect(mnuClearScreen, &QAction::triggered, this, &Singledisplay::ClearScreen);
    connect(mnuSettings, &QAction::triggered, this, &Singledisplay::setupRequested);
    connect(mnuForms, &QAction::triggered, this, &Singledisplay::formsRequested);
    connect(mnuNewForm, &QAction::triggered, this, &Singledisplay::newFormRequested);
    connect(mnuOnlineHelp, &QAction::triggered, this, &Singledisplay::helpRequested);
    connect(mnuTechInfo, &QAction::triggered, this, &Singledisplay::techInfoRequested);
}

QList<QMenu*> Singledisplay::Menus() const
{
    return {mnuFile, mnuEdit, mnuView, mnuSetting, mnuHelp};
}

void Singledisplay::FocusText()
{
    if (large_)
        BigText->setFocus();
    else
        Textbox->setFocus();
}

int Singledisplay::ExportItemCount() const
{
    return static_cast<int>(mnuexp.size());
}

QString Singledisplay::ExportItemName(int index) const
{
    if (index < 0 || index >= ExportItemCount())
        return QString();
    return mnuexp[static_cast<std::size_t>(index)]->text();
}

std::string Singledisplay::ExportItemFileName(int index) const
{
    if (index < 0 || index >= ExportItemCount())
        return std::string();
    // An item named from the configuration file carries that name's bytes; others, their caption.
    const QAction* item = mnuexp[static_cast<std::size_t>(index)];
    const QByteArray name = item->data().isValid() ? item->data().toByteArray() : QFile::encodeName(item->text());
    return name.toStdString();
}

void Singledisplay::SetFileCommandsEnabled(bool saveAs, bool append, bool print)
{
    mnuSaveAS->setEnabled(saveAs);
    mnuSave->setEnabled(append);
    mnuPrint->setEnabled(print);
}

void Singledisplay::SetStopWatchingEnabled(bool watching)
{
    mnuStopWatching->setEnabled(watching);
}

void Singledisplay::UpdateFileCommands()
{
    FileMenuOpening(*this);
}

void Singledisplay::RunOpeningSteps()
{
    QWidget* frame = parentWidget() ? parentWidget() : this;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        frame->resize(size.width(), std::max(0, size.height() - Twips(kHeightBelowScreen)));
    }

    QFont courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    courier.setPointSizeF(kTextboxPointSize);
    courier.setBold(true);
    Textbox->setFont(courier);
    BigText->setFont(courier);

    frame->move(0, 0);

    state_.Settings = LoadParseSettings(state_.IniFile);
    exportFiles_ = ReadExportFiles(state_.IniFile);
    BuildExportMenus();
}

void Singledisplay::ConnectExportItems(int index)
{
    const auto i = static_cast<std::size_t>(index);
    mnuexp[i]->setObjectName(QStringLiteral("mnuexp%1").arg(index));
    mnuKillFile[i]->setObjectName(QStringLiteral("mnuKillFile%1").arg(index));
    connect(mnuexp[i], &QAction::triggered, this, [this, index] { Export(state_, platform_, *this, index); });
    connect(mnuKillFile[i], &QAction::triggered, this,
            [this, index] { DeleteExportFile(state_, platform_, *this, index); });
}

void Singledisplay::BuildExportMenus()
{
    const std::vector<std::string> names = SplitList(exportFiles_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = FromUtf8(names[i]);
        const QByteArray bytes = QByteArray::fromStdString(names[i]);  // the file's name, whatever its encoding
        if (i < mnuexp.size()) {
            mnuexp[i]->setText(name);
            mnuexp[i]->setData(bytes);
            mnuKillFile[i]->setText(name);
            continue;
        }
        // A fourth name and more: new items after the last export item, without shortcuts.
        auto* item = new QAction(name, mnuFile);
        item->setData(bytes);
        mnuFile->insertAction(mnuExportReversed, item);
        mnuexp.push_back(item);
        mnuKillFile.push_back(mnuDeleteExportFile->addAction(name));
        ConnectExportItems(static_cast<int>(i));
    }
}

void Singledisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void Singledisplay::LayOut()
{
    // Measured against the window's outer size, frame and caption included; never below zero,
    // so a minimised or tiny window is fine.
    const QWidget* frame = parentWidget() ? parentWidget() : this;
    const QRect box(0, 0, std::max(0, frame->width() - Twips(kTextboxWidthLess)),
                    std::max(0, frame->height() - Twips(kTextboxHeightLess)));
    Textbox->setGeometry(box);
    BigText->setGeometry(box);
}

bool Singledisplay::eventFilter(QObject* watched, QEvent* event)
{
    // The text box would take Ctrl+A, Ctrl+C, Ctrl+V... for itself; this window's menu
    // commands own those keys.
    if ((watched == Textbox || watched == BigText) && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QMenu* menu : Menus()) {
            for (const QAction* action : menu->actions()) {
                if (!action->shortcut().isEmpty() && action->shortcut() == pressed) {
                    event->ignore();
                    return true;
                }
            }
        }
    }
    if ((watched == Textbox || watched == BigText) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        // The key of a command that is off now reaches the text box: it must not type there, and
        // Append says why it did nothing.
        for (const QMenu* menu : Menus()) {
            for (const QAction* action : menu->actions()) {
                if (action->isEnabled() || action->shortcut().isEmpty() || action->shortcut() != pressed)
                    continue;
                if (action == mnuSave)
                    ShowStatus(SaveAsDialog().FileName.isEmpty()
                                   ? QStringLiteral("Nothing appended: choose the file with Save As first.")
                                   : QStringLiteral("Nothing appended: the window holds no text."));
                return true;
            }
        }
        // Alt with a key that is no menu's access key must not type over the selection.
        if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Singledisplay::ShowLarge(std::string text)
{
    if (!large_) {
        const bool focused = Textbox->hasFocus();
        Textbox->clear();  // its blocks would only take memory
        Textbox->hide();
        BigText->show();
        large_ = true;
        if (focused)
            BigText->setFocus();
    }
    BigText->SetText(std::move(text));
}

void Singledisplay::ShowSmall()
{
    if (!large_)
        return;
    const bool focused = BigText->hasFocus();
    BigText->Clear();
    BigText->hide();
    Textbox->show();
    large_ = false;
    if (focused)
        Textbox->setFocus();
}

void Singledisplay::SetViewText(std::string text)
{
    if (IsLongText(text, '\n'))
        ShowLarge(std::move(text));
    else
        SetWindowText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void Singledisplay::SetWindowText(const QString& text)
{
    ShowSmall();
    const ChunkedText shown = ChunkLongLines(text);
    Textbox->setPlainText(shown.text);
    MarkContinuations(*Textbox->document(), shown.continuationBlocks);
}

QString Singledisplay::RawText() const
{
    return DocumentText(*Textbox->document());
}

std::string Singledisplay::TextBytes() const
{
    if (large_)
        return FromViewText(BigText->Text(), encoding_);
    const QString text = RawText();
    encoding_ = EncodingFor(text, encoding_);
    return FromWindowText(text, encoding_);
}

std::string Singledisplay::SelectedBytes() const
{
    if (large_)
        return FromViewText(BigText->SelectedText(), encoding_);
    const QString text = RawText();
    encoding_ = EncodingFor(text, encoding_);
    return FromWindowText(SelectedText(text), encoding_);
}

void Singledisplay::SetTextBytes(std::string_view bytes)
{
    // A long text never becomes a QString: that alone would be twice its size.
    if (IsLongText(bytes, '\n')) {
        ViewText shown = ToViewText(bytes);
        encoding_ = shown.encoding;
        ShowLarge(std::move(shown.text));
        return;
    }
    WindowText shown = ToWindowText(bytes);
    encoding_ = shown.encoding;
    SetWindowText(shown.text);
}

void Singledisplay::TakeTextBytes(std::string bytes, std::size_t begin, std::size_t end)
{
    if (!IsLongText(bytes, '\n')) {
        SetTextBytes(bytes);
        if (begin < end)
            SelectRange(bytes, begin, end);
        return;
    }
    // The selection's place in the view text is found before the bytes become it.
    encoding_ = ShownEncoding(bytes);
    const std::size_t viewBegin = begin < end ? ViewOffset(bytes, begin, encoding_) : 0;
    const std::size_t viewEnd = begin < end ? ViewOffset(bytes, end, encoding_) : 0;
    ShowLarge(TakeViewText(std::move(bytes), encoding_).text);
    if (begin < end)
        BigText->Select(viewBegin, viewEnd);
}

QString Singledisplay::SelectedText(const QString& rawText) const
{
    const QTextCursor cursor = Textbox->textCursor();
    const int start = RawPosition(*Textbox->document(), cursor.selectionStart());
    return rawText.mid(start, RawPosition(*Textbox->document(), cursor.selectionEnd()) - start);
}

void Singledisplay::SelectRange(std::string_view bytes, std::size_t begin, std::size_t end)
{
    if (large_) {
        BigText->Select(ViewOffset(bytes, begin, encoding_), ViewOffset(bytes, end, encoding_));
        return;
    }
    const QTextDocument& document = *Textbox->document();
    QTextCursor cursor = Textbox->textCursor();
    cursor.setPosition(DocumentPosition(document, WindowPosition(bytes, begin, encoding_)));
    cursor.setPosition(DocumentPosition(document, WindowPosition(bytes, end, encoding_)), QTextCursor::KeepAnchor);
    Textbox->setTextCursor(cursor);
}

bool Singledisplay::IsBlank() const
{
    if (large_)
        return BigText->Text().find_first_not_of(' ') == std::string::npos;
    // Asked on every change of the text: the first character that is not a space settles it
    // without copying the text, unless it is a block break, which may only cut a long line.
    const QTextDocument& document = *Textbox->document();
    const int end = document.characterCount() - 1;  // without the document's closing separator
    int i = 0;
    while (i < end && document.characterAt(i) == QChar(u' '))
        ++i;
    if (i == end)
        return true;
    if (document.characterAt(i) != QChar::ParagraphSeparator)
        return false;
    const QString text = RawText();
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar(u' '); });
}

void Singledisplay::SetCaption(const QString& caption)
{
    caption_ = caption;
    // "[*]" would be taken as the modified-mark placeholder.
    setWindowTitle(QString(caption).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

QString Singledisplay::FileboxText() const
{
    return Filebox->text();
}

void Singledisplay::SetFilebox(const QString& path)
{
    Filebox->setText(path);
}

void Singledisplay::EditMenuOpening()
{
    mnuCopy->setEnabled(large_ ? BigText->HasSelection() : Textbox->textCursor().hasSelection());
    mnuPaste->setEnabled(!platform_.ClipboardText().isEmpty());
}

void Singledisplay::Copy()
{
    if (large_) {
        if (!BigText->HasSelection())
            return;
        const std::string_view selected = BigText->SelectedText();
        platform_.ClipboardClear();
        platform_.ClipboardSetText(QString::fromUtf8(selected.data(), static_cast<qsizetype>(selected.size())));
        return;
    }
    const QTextCursor cursor = Textbox->textCursor();
    if (!cursor.hasSelection())
        return;
    platform_.ClipboardClear();
    platform_.ClipboardSetText(SelectedText(RawText()));
}

void Singledisplay::Paste()
{
    const QString pasted = WithLfLineBreaks(platform_.ClipboardText());
    if (pasted.isEmpty())
        return;
    // The text is set anew rather than edited, so a long pasted line is cut for display too.
    if (large_) {
        const QByteArray added = pasted.toUtf8();
        const std::string_view addedView(added.constData(), static_cast<std::size_t>(added.size()));
        const std::string& text = BigText->Text();
        const std::size_t start = std::min(BigText->Anchor(), BigText->Cursor());
        const std::size_t end = std::max(BigText->Anchor(), BigText->Cursor());
        std::string joined;
        joined.reserve(text.size() - (end - start) + addedView.size());
        joined.append(text, 0, start).append(addedView).append(text, end, std::string::npos);
        encoding_ = EncodingForView(addedView, encoding_);
        SetViewText(std::move(joined));
    } else {
        const QString text = RawText();
        const QTextCursor cursor = Textbox->textCursor();
        const int start = RawPosition(*Textbox->document(), cursor.selectionStart());
        const int end = RawPosition(*Textbox->document(), cursor.selectionEnd());
        const QString joined = text.left(start) + pasted + text.mid(end);
        if (IsLongText(joined, QChar(u'\n'))) {
            encoding_ = EncodingFor(joined, encoding_);
            ShowLarge(joined.toUtf8().toStdString());
        } else {
            SetWindowText(joined);
        }
    }
    SelectAll();
    ForgetEmail();
}

void Singledisplay::ForgetEmail()
{
    // The text is no longer the e-mail's: nothing may be credited to that file any more.
    SetFilebox(QString());
    noResponseReason_.clear();
    headerText_.clear();
    shownHeaders_.clear();
    formName_.clear();
    textBeforeParse_.clear();
    SetCaption(QStringLiteral("Parse Data"));
}

void Singledisplay::Undo()
{
    // After a parse, the e-mail's text comes back in place of the listing; otherwise the text
    // box takes back its last edit.
    if (!textBeforeParse_.empty()) {
        std::string text = std::move(textBeforeParse_);
        textBeforeParse_.clear();
        TakeTextBytes(std::move(text));
        SetCaption(FileboxText().isEmpty() ? QStringLiteral("Parse Data") : FileboxText());
        ShowStatus(QStringLiteral("The e-mail's text is back; the parsed record is kept."));
        return;
    }
    if (!large_)
        Textbox->undo();
}

void Singledisplay::SelectAll()
{
    if (large_) {
        BigText->SelectAll();
        return;
    }
    QTextCursor cursor = Textbox->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    Textbox->setTextCursor(cursor);
}

void Singledisplay::ClearScreen()
{
    ShowSmall();
    Textbox->clear();
    ForgetEmail();
}

std::string_view Singledisplay::BodyOf(std::string_view text) const
{
    if (!shownHeaders_.empty() && text.substr(0, shownHeaders_.size()) == shownHeaders_)
        return text.substr(shownHeaders_.size());
    return text;
}

std::pair<std::size_t, std::size_t> Singledisplay::SelectionOffsets() const
{
    if (large_) {
        const std::string_view text = BigText->Text();
        const std::size_t begin = std::min(BigText->Anchor(), BigText->Cursor());
        const std::size_t end = std::max(BigText->Anchor(), BigText->Cursor());
        return {FromViewText(text.substr(0, begin), encoding_).size(), FromViewText(text.substr(0, end), encoding_).size()};
    }
    const QString text = RawText();
    const QTextCursor cursor = Textbox->textCursor();
    const int begin = RawPosition(*Textbox->document(), cursor.selectionStart());
    const int end = RawPosition(*Textbox->document(), cursor.selectionEnd());
    return {FromWindowText(text.left(begin), encoding_).size(), FromWindowText(text.left(end), encoding_).size()};
}

void Singledisplay::SetAllHeaders(bool all)
{
    if (mnuAllHeaders->isChecked() != all)
        mnuAllHeaders->setChecked(all);  // runs this again through its toggled signal
    if (all == allHeaders_)
        return;
    allHeaders_ = all;
    WriteIniValue(state_.IniFile, "Settings", "AllHeaders", all ? "1" : "0");  // a failed write changes only the next run
    if (headerText_.empty())
        return;
    std::string wanted = all ? headerText_ : ShortHeaderBlock(headerText_);
    if (wanted == shownHeaders_)
        return;
    const std::size_t oldSize = shownHeaders_.size();
    auto swapHeaders = [&](std::string& text) {
        if (text.compare(0, oldSize, shownHeaders_) != 0)
            return false;
        text.replace(0, oldSize, wanted);
        return true;
    };
    // After a parse the listing stays; the e-mail an Undo brings back shows the new way.
    if (!textBeforeParse_.empty()) {
        if (swapHeaders(textBeforeParse_))
            shownHeaders_ = std::move(wanted);
        return;
    }
    std::string text = TextBytes();
    const auto [begin, end] = SelectionOffsets();
    if (!swapHeaders(text)) {
        ShowStatus(QStringLiteral("The header lines have been edited: they stay as they are until the next e-mail."));
        return;
    }
    // The selection moves with the body; one in the header lines becomes none.
    const bool inBody = begin >= oldSize && begin < end;
    const std::size_t newBegin = begin - oldSize + wanted.size();
    const std::size_t newEnd = end - oldSize + wanted.size();
    shownHeaders_ = std::move(wanted);
    if (inBody)
        TakeTextBytes(std::move(text), newBegin, newEnd);
    else
        TakeTextBytes(std::move(text));
}

}  // namespace kestrune
