// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/openfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QTreeWidget>

#include <algorithm>

#include "core/settings.h"
#include "core/text.h"
#include "app/converters.h"
#include "app/mainmodule.h"
#include "imap/imapaccount.h"
#include "imap/imapfetch.h"
#include "app/platform/platform.h"
#include "app/twips.h"
#include "input/emailfile.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

constexpr int kWidth = 6915;
constexpr int kHeight = 3630;
// It opens this large, where the screen has the room: about 18 files show, their names whole.
constexpr int kOpeningWidth = 13830;
constexpr int kOpeningHeight = 7260;

struct Place {
    int left, top, width, height;
};
constexpr Place kPathLabel = {120, 120, 2295, 225};
constexpr Place kPathBox = {120, 360, 2295, 300};
constexpr Place kLabel2 = {120, 2820, 2595, 285};
constexpr Place kTypebox = {120, 3060, 2295, 300};
constexpr Place kFile1 = {120, 690, 2295, 1980};
constexpr Place kLabel3 = {3000, 120, 2295, 285};
constexpr Place kDirlabel = {3000, 360, 3675, 225};
constexpr Place kDir1 = {3000, 690, 2355, 2055};
constexpr Place kLabel4 = {3000, 2820, 1995, 255};
constexpr Place kDrive1 = {3000, 3060, 2415, 315};
constexpr Place kOK = {5760, 660, 855, 375};
constexpr Place kCancel = {5760, 1170, 855, 375};

// How a control follows the dialog's growth beyond its designed size, in quarters of the growth:
// the left column (files, whose names and dates need the room) takes three of the extra width,
// the right column (folders) one, the lists take the extra height, and what stands below them
// moves down.
struct Follow {
    // With 100 extra pixels of width, a control with `moveX` 1 and `growX` 1 shifts by 50 and
    // widens by 50, so its right edge keeps its distance from the border. `moveX` 2 shifts by the
    // full 100.
    int moveX, growX;
    bool moveY, growY;
};

void SetPlace(QWidget* widget, const Place& p)
{
    widget->setGeometry(Twips(p.left), Twips(p.top), Twips(p.width), Twips(p.height));
}

// The directory list indents each folder by its depth; typing a name's first letters goes to it,
// past the indent.
class DirectoryList : public QListWidget {
public:
    using QListWidget::QListWidget;

    void keyboardSearch(const QString& search) override
    {
        if (!typedFor_.isValid() || typedFor_.elapsed() > QApplication::keyboardInputInterval())
            typed_.clear();
        typedFor_.start();
        // The same letter again steps on to the next name that begins with it.
        const bool repeat = typed_.size() == 1 && search == typed_;
        if (!repeat)
            typed_ += search;
        const int rows = count();
        const int start = std::max(0, currentRow() + (repeat || typed_.size() == 1 ? 1 : 0));
        for (int k = 0; k < rows; ++k) {
            QListWidgetItem* candidate = item((start + k) % rows);
            if (candidate->text().trimmed().startsWith(typed_, Qt::CaseInsensitive)) {
                setCurrentItem(candidate);
                scrollToItem(candidate);
                return;
            }
        }
    }

private:
    QString typed_;
    QElapsedTimer typedFor_;
};

// Resolves links and ".." so that two spellings of one folder compare equal in `SetDirPath`. Qt
// returns an empty string for a path that does not exist, and then the path is only tidied as
// text.
QString Canonical(const QString& path)
{
    const QString clean = QFileInfo(path).canonicalFilePath();
    return clean.isEmpty() ? QDir::cleanPath(path) : clean;
}

// The file-system roots: "/" first, then the mounted volumes, then the home folder.
QStringList Drives()
{
    QStringList drives{QStringLiteral("/")};
    // Kept apart from `drives` so that sorting the volumes cannot move "/" from the top.
    QStringList volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !volume.rootPath().isEmpty())
            volumes << volume.rootPath();
    }
    volumes.sort(Qt::CaseInsensitive);
    // The mounted volumes normally include "/" as well, so the check keeps it from being listed
    // twice.
    for (const QString& root : volumes)
        if (!drives.contains(root))
            drives << root;
    const QString home = QDir::homePath();
    if (!drives.contains(home))
        drives << home;
    return drives;
}

}  // namespace

QStringList FileTypePatterns(const QString& entry)
{
    QString inside = entry;
    const qsizetype open = entry.indexOf(u'(');
    if (open >= 0) {
        const qsizetype close = entry.indexOf(u')', open + 1);
        inside = entry.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    QStringList patterns;
    for (const QString& part : inside.split(u';')) {
        const QString pattern = part.trimmed();
        if (pattern.isEmpty())
            continue;
        patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    return patterns;
}

Openfile::Openfile(Mainmodule& state, Platform& platform, QWidget* parent)
    : QDialog(parent), state_(state), platform_(platform)
{
    setWindowTitle(QStringLiteral("Open"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font = QApplication::font();
    font.setPointSizeF(8.25);
    font.setBold(true);
    setFont(font);
    // Resizable from its designed size upwards: long names and big folders need the room.
    setMinimumSize(Twips(kWidth), Twips(kHeight));
    QSize opening(Twips(kOpeningWidth), Twips(kOpeningHeight));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        opening = opening.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(opening.expandedTo(minimumSize()));
    setSizeGripEnabled(true);

    pathLabel_ = new QLabel(QStringLiteral("File &name:"), this);
    pathLabel_->setObjectName(QStringLiteral("pathLabel"));
    SetPlace(pathLabel_, kPathLabel);
    PathBox = new QLineEdit(this);
    PathBox->setObjectName(QStringLiteral("PathBox"));
    PathBox->setToolTip(QStringLiteral("Type a file name, a path (~/ for your home folder), a folder to go to, or a "
                                       "pattern such as *.eml, then press Enter"));
    pathLabel_->setBuddy(PathBox);
    SetPlace(PathBox, kPathBox);

    fileList_ = new QTreeWidget(this);
    fileList_->setObjectName(QStringLiteral("fileList"));
    fileList_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    fileList_->setRootIsDecorated(false);
    fileList_->setUniformRowHeights(true);  // a big folder is not measured row by row
    fileList_->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList_->header()->setStretchLastSection(false);
    fileList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    SetPlace(fileList_, kFile1);
    typeLabel_ = new QLabel(QStringLiteral("List Files of Types:"), this);
    typeLabel_->setObjectName(QStringLiteral("typeLabel"));
    SetPlace(typeLabel_, kLabel2);
    Typebox = new QComboBox(this);
    Typebox->setObjectName(QStringLiteral("Typebox"));
    SetPlace(Typebox, kTypebox);
    dirListLabel_ = new QLabel(QStringLiteral("Directories:"), this);
    dirListLabel_->setObjectName(QStringLiteral("dirListLabel"));
    SetPlace(dirListLabel_, kLabel3);
    Dirlabel = new QLabel(QStringLiteral("Dir"), this);
    Dirlabel->setObjectName(QStringLiteral("Dirlabel"));
    SetPlace(Dirlabel, kDirlabel);
    dirList_ = new DirectoryList(this);
    dirList_->setObjectName(QStringLiteral("dirList"));
    SetPlace(dirList_, kDir1);
    driveLabel_ = new QLabel(QStringLiteral("Drives:"), this);
    driveLabel_->setObjectName(QStringLiteral("driveLabel"));
    SetPlace(driveLabel_, kLabel4);
    driveList_ = new QComboBox(this);
    driveList_->setObjectName(QStringLiteral("driveList"));
    SetPlace(driveList_, kDrive1);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    SetPlace(okButton_, kOK);
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    SetPlace(cancelButton_, kCancel);
    cancelButton_->setAutoDefault(false);

    // Start-up, each step on its own.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    bool listsEmail = false;
    for (const std::string& entry : SplitList(ReadIniValue(state_.IniFile, "Settings", "FileTypes", kDefaultFileTypes, 99))) {
        Typebox->addItem(FromUtf8(entry));
        listsEmail = listsEmail || FileTypePatterns(FromUtf8(entry)).contains(QStringLiteral("*.eml"), Qt::CaseInsensitive);
    }
    // E-mail files are what this dialog is for: their type is offered whatever the list says.
    if (!listsEmail)
        Typebox->addItem(QStringLiteral("E-mail (*.eml)"));
    driveList_->addItems(Drives());
    ListMailSources();
    dirPath_ = Canonical(QDir::currentPath());
    Typebox->setCurrentIndex(0);
    TypeSelected();
    const QString defaultDir = FromUtf8(state_.DefaultDir);
    if (defaultDir.isEmpty() || !SetDirPath(defaultDir)) {
        // No usable DefaultDir: the lists show the current directory, DefaultDir stays.
        FillDirList();
        FillFileList();
    }
    Dirlabel->setText(dirPath_);

    connect(Typebox, QOverload<int>::of(&QComboBox::activated), this, &Openfile::TypeSelected);
    connect(driveList_, QOverload<int>::of(&QComboBox::activated), this, &Openfile::DriveChanged);
    connect(dirList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        SetDirPath(item->data(Qt::UserRole).toString());
    });
    connect(dirList_, &QListWidget::itemClicked, this, &Openfile::DirectoryClick);
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this, [this] {
        PathBox->clear();  // the file clicked, not what was typed
        OK();
    });
    // The file selected stands in the name box, as in a file dialog people know.
    connect(fileList_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (const int index = SelectedIndex(); index >= 0) {
            PathBox->setText(Entry(index));
            PathBox->selectAll();  // typing replaces it
        }
    });
    connect(okButton_, &QPushButton::clicked, this, &Openfile::OK);
    connect(cancelButton_, &QPushButton::clicked, this, &Openfile::Cancel);
}

QString Openfile::Directory() const
{
    return Dirlabel->text();
}

// An index out of range gives an empty string. The name is relative to `dirPath_`, so for a
// Maildir message it includes the subfolder, as in "cur/...".
QString Openfile::Entry(int index) const
{
    const QTreeWidgetItem* item = index >= 0 ? fileList_->topLevelItem(index) : nullptr;
    return item ? item->text(0) : QString();
}

// Reads the selection, not the current item, since a list can have a current row with nothing
// selected. Refilling the file list resets the result to -1.
int Openfile::SelectedIndex() const
{
    const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
    return selected.isEmpty() ? -1 : fileList_->indexOfTopLevelItem(selected.front());
}

// Any index outside the list clears the selection, so -1 and `Count()` have the same effect.
void Openfile::SetSelectedIndex(int index)
{
    if (index < 0 || index >= fileList_->topLevelItemCount()) {
        fileList_->clearSelection();
        fileList_->setCurrentItem(nullptr);
        return;
    }
    fileList_->setCurrentItem(fileList_->topLevelItem(index));
    fileList_->topLevelItem(index)->setSelected(true);
}

int Openfile::Count() const
{
    return fileList_->topLevelItemCount();
}

bool Openfile::SetDirPath(const QString& path)
{
    const QFileInfo info(path);
    // Checked before anything is changed, so a refused path leaves the lists, the caption and
    // DefaultDir as they were.
    if (!info.isDir() || !QDir(path).isReadable())
        return false;
    const QString canonical = Canonical(path);
    if (canonical == dirPath_) {
        FillDirList();  // the same place: the lists stay, DefaultDir is not rewritten
        return true;
    }
    // Set first, because both calls below read the new folder from `dirPath_`.
    dirPath_ = canonical;
    FillDirList();
    DirectoryChange();
    return true;
}

// Recomputes `patterns_` before refilling. In a Maildir the new patterns have no visible effect
// until an ordinary folder is listed.
void Openfile::TypeSelected()
{
    patterns_ = FileTypePatterns(Typebox->currentText());
    FillFileList();
}

void Openfile::DriveChanged()
{
    // A drive that cannot be read (an account not yet fetched) leaves the lists where they were.
    const QVariant folder = driveList_->currentData();
    // A mail source stores its Maildir path as item data, because its text is only a caption. A
    // drive's text is the path itself.
    SetDirPath(folder.isValid() ? folder.toString() : driveList_->currentText());
}

// The second half of a folder change: expects `dirPath_` to be set already. DefaultDir is stored
// as UTF-8, the form the constructor reads back.
void Openfile::DirectoryChange()
{
    FillFileList();
    Dirlabel->setText(dirPath_);
    state_.DefaultDir = dirPath_.toStdString();
}

// A single click does not enter the clicked folder. It rereads the current one, which shows files
// added since but drops the selection.
void Openfile::DirectoryClick()
{
    FillFileList();
    Dirlabel->setText(dirPath_);
}

void Openfile::FillDirList()
{
    dirList_->clear();
    // The way down from the root, then the folders inside the current one.
    QStringList parts = dirPath_.split(u'/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto add = [this](const QString& text, const QString& full, int depth) {
        auto* item = new QListWidgetItem(QString(depth * 2, u' ') + text, dirList_);
        item->setData(Qt::UserRole, full);
        return item;
    };
    QListWidgetItem* current = add(QStringLiteral("/"), path, 0);
    int depth = 1;
    for (const QString& part : parts) {
        path = QDir(path).filePath(part);
        current = add(part, path, depth++);
    }
    const QStringList children =
        QDir(dirPath_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& child : children)
        add(child, QDir(dirPath_).filePath(child), depth);
    dirList_->setCurrentItem(current);
}

void Openfile::FillFileList()
{
    fileList_->clear();
    QFileInfoList files;
    const std::string folder = ToPath(dirPath_);
    const bool maildir = IsMaildir(folder);
    // A Maildir's messages are told apart by what they say, not by their files.
    const QStringList headings = maildir ? QStringList{QStringLiteral("Name"), QStringLiteral("Date"),
                                                       QStringLiteral("From"), QStringLiteral("Subject")}
                                         : QStringList{QStringLiteral("Name"), QStringLiteral("Size"),
                                                       QStringLiteral("Modified")};
    // The count first: headings alone would leave a fourth column ("Subject") after a Maildir.
    fileList_->setColumnCount(static_cast<int>(headings.size()));
    fileList_->setHeaderLabels(headings);
    QHeaderView* header = fileList_->header();
    const QFontMetrics metrics(fileList_->font());
    const int dateWidth =
        metrics.horizontalAdvance(QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat)) +
        Twips(240);
    if (maildir) {
        // Every column in view: the names (long and alike) and the senders take what they need up
        // to a share of the width, the subject the rest.
        header->setSectionResizeMode(0, QHeaderView::Interactive);
        header->setSectionResizeMode(1, QHeaderView::Interactive);
        header->setSectionResizeMode(2, QHeaderView::Interactive);
        header->setSectionResizeMode(3, QHeaderView::Stretch);
        header->resizeSection(1, dateWidth);
    } else {
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->setSectionResizeMode(1, QHeaderView::Interactive);
        header->setSectionResizeMode(2, QHeaderView::Interactive);
        header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("1023.9 KiB")) + Twips(240));
        header->resizeSection(2, dateWidth);
    }
    if (maildir) {
        // A Maildir lists its messages, from cur and new, in the order they arrived, named by
        // their place in it ("cur/...").
        for (const std::string& message : MaildirMessages(folder).value())  // an unreadable Maildir lists nothing
            files << QFileInfo(FromPath(message));
    } else {
        QDir dir(dirPath_);
        dir.setNameFilters(patterns_);
        dir.setFilter(QDir::Files);  // without CaseSensitive: MAIL.TXT matches *.txt
        dir.setSorting(QDir::Name | QDir::IgnoreCase);
        files = dir.entryInfoList();
    }
    const QDir here(dirPath_);
    const QLocale locale;
    QList<QTreeWidgetItem*> items;
    for (const QFileInfo& file : files) {
        if (maildir) {
            const MessageSummary summary = SummarizeMessage(ToPath(file.filePath()));
            const QString date = FromUtf8(summary.date);
            const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
            auto* item = new QTreeWidgetItem({here.relativeFilePath(file.filePath()),
                                              when.isValid() ? locale.toString(when.toLocalTime(), QLocale::ShortFormat) : date,
                                              FromUtf8(summary.from), FromUtf8(summary.subject)});
            for (int column : {0, 2, 3})
                item->setToolTip(column, item->text(column));
            items << item;
            continue;
        }
        auto* item = new QTreeWidgetItem({here.relativeFilePath(file.filePath()), locale.formattedDataSize(file.size()),
                                          locale.toString(file.lastModified(), QLocale::ShortFormat)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    fileList_->addTopLevelItems(items);
    if (maildir)
        FitMaildirColumns();
}

void Openfile::FitMaildirColumns()
{
    if (fileList_->columnCount() != 4)
        return;
    // Each column as wide as what it shows, the name and the sender up to a share of the width,
    // the subject the rest: a Maildir's file names say little, the senders and subjects much.
    // What is cut shows whole in its tooltip.
    QHeaderView* header = fileList_->header();
    const int width = fileList_->viewport()->width();
    const struct {
        int column, share;
    } fitted[] = {{0, 6}, {1, 1}, {2, 4}};  // the date whole
    for (const auto& f : fitted) {
        fileList_->resizeColumnToContents(f.column);  // the rows in view measured, not all of them
        header->resizeSection(f.column, std::min(header->sectionSize(f.column) + Twips(120), width / f.share));
    }
}

// Each mail server account's fetched messages are a source of their own, listed after the drives:
// the Maildir they are fetched into, which lists each message's date, sender and subject. Listed
// again each time the dialog opens, so that an account added meanwhile is there.
void Openfile::ListMailSources()
{
    const QSignalBlocker quiet(driveList_);
    const QString current = driveList_->currentText();
    for (int i = driveList_->count() - 1; i >= 0; --i) {
        if (driveList_->itemData(i).isValid())
            driveList_->removeItem(i);
    }
    for (const std::string& name : ImapAccountNames(state_.IniFile)) {
        if (const auto account = LoadImapAccount(state_.IniFile, name))
            driveList_->addItem(QStringLiteral("Mail: %1 (%2)")
                                    .arg(FromUtf8(name), FromUtf8(account->folder)),
                                FromPath(ImapCacheFolder(state_.AppPath, *account)));
    }
    if (const int at = driveList_->findText(current); at >= 0)
        driveList_->setCurrentIndex(at);
}

void Openfile::showEvent(QShowEvent* event)
{
    ListMailSources();
    QDialog::showEvent(event);
    // Ready for a name or path to be typed over the one shown.
    PathBox->setFocus();
    PathBox->selectAll();
}

void Openfile::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
    FitMaildirColumns();
}

void Openfile::LayOut()
{
    const int dx = std::max(0, width() - Twips(kWidth));
    const int dy = std::max(0, height() - Twips(kHeight));
    const struct {
        QWidget* widget;
        Place place;
        Follow follow;
    } controls[] = {
        {pathLabel_, kPathLabel, {0, 0, false, false}},  {PathBox, kPathBox, {0, 3, false, false}},
        {fileList_, kFile1, {0, 3, false, true}},        {typeLabel_, kLabel2, {0, 0, true, false}},
        {Typebox, kTypebox, {0, 3, true, false}},        {dirListLabel_, kLabel3, {3, 0, false, false}},
        {Dirlabel, kDirlabel, {3, 1, false, false}},     {dirList_, kDir1, {3, 1, false, true}},
        {driveLabel_, kLabel4, {3, 0, true, false}},     {driveList_, kDrive1, {3, 1, true, false}},
        {okButton_, kOK, {4, 0, false, false}},          {cancelButton_, kCancel, {4, 0, false, false}},
    };
    for (const auto& c : controls) {
        if (!c.widget)
            continue;
        c.widget->setGeometry(Twips(c.place.left) + dx * c.follow.moveX / 4, Twips(c.place.top) + (c.follow.moveY ? dy : 0),
                              Twips(c.place.width) + dx * c.follow.growX / 4,
                              Twips(c.place.height) + (c.follow.growY ? dy : 0));
    }
}

bool Openfile::SelectEntryNamed(const QString& name)
{
    auto find = [this, &name] {
        for (int i = 0; i < Count(); ++i)
            if (Entry(i) == name)
                return i;
        return -1;
    };
    int at = find();
    for (int type = 0; at < 0 && type < Typebox->count(); ++type) {
        const QStringList patterns = FileTypePatterns(Typebox->itemText(type));
        const bool lists = std::any_of(patterns.begin(), patterns.end(), [&name](const QString& pattern) {
            return QDir::match(pattern, name);  // without regard to case, as the list matches
        });
        if (!lists || type == Typebox->currentIndex())
            continue;
        Typebox->setCurrentIndex(type);
        TypeSelected();
        at = find();
    }
    if (at < 0)
        return false;
    SetSelectedIndex(at);
    fileList_->scrollToItem(fileList_->topLevelItem(at));
    return true;
}

bool Openfile::ShowFile(const QString& path)
{
    const QFileInfo file(path);
    return SetDirPath(file.absolutePath()) && SelectEntryNamed(file.fileName());
}

void Openfile::OpenTyped(const QString& typed)
{
    // A pattern lists the files it matches, as a file type does.
    if (typed.contains(u'*') || typed.contains(u'?')) {
        patterns_ = FileTypePatterns(QStringLiteral("(") + typed + QStringLiteral(")"));
        FillFileList();
        return;
    }
    // An entry of the list by its name (a Maildir's "cur/..." too), else a path from here.
    if (SelectEntryNamed(typed)) {
        emit loadRequested(SelectedIndex());
        hide();
        return;
    }
    QString path = typed;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir(dirPath_).absoluteFilePath(path);
    const QFileInfo info(path);
    if (info.isDir()) {
        if (!SetDirPath(path)) {
            platform_.MsgBox(QStringLiteral("The folder %1 cannot be opened.").arg(path), MsgIcon::Warning);
            return;
        }
        PathBox->clear();
        return;
    }
    if (!info.exists()) {
        platform_.MsgBox(QStringLiteral("There is no file or folder %1.").arg(path), MsgIcon::Warning);
        return;
    }
    if (!ShowFile(path)) {
        platform_.MsgBox(QStringLiteral("%1 is not a file this dialog can list.").arg(path), MsgIcon::Warning);
        return;
    }
    emit loadRequested(SelectedIndex());
    hide();
}

void Openfile::OK()
{
    // What was typed goes first, unless it is the name of the file selected.
    const QString typed = PathBox->text().trimmed();
    const int index = SelectedIndex();
    if (!typed.isEmpty() && (index < 0 || typed != Entry(index))) {
        OpenTyped(typed);
        return;
    }
    if (index < 0) {
        platform_.MsgBox(QStringLiteral("Please select a file."), MsgIcon::Warning);
        return;
    }
    emit loadRequested(index);
    hide();
}

void Openfile::Cancel()
{
    emit cancelled();
    hide();
}

// Replaces the base handling, so `QDialog` does not emit `rejected` or `finished`; listeners need
// `cancelled`.
void Openfile::reject()
{
    Cancel();
}

void Openfile::closeEvent(QCloseEvent* event)
{
    // Never closed, only hidden.
    event->ignore();
    Cancel();
}

}  // namespace kestrune
