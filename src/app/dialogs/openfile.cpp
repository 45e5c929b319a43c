#include "app/dialogs/openfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>

#include "core/settings.h"
#include "core/text.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/twips.h"

namespace kestrune {
namespace {

constexpr int kWidth = 6915;
constexpr int kHeight = 3630;

struct Place {
    int left, top, width, height;
};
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

void SetPlace(QWidget* widget, const Place& p)
{
    widget->setGeometry(Twips(p.left), Twips(p.top), Twips(p.width), Twips(p.height));
}

QString Canonical(const QString& path)
{
    const QString clean = QFileInfo(path).canonicalFilePath();
    return clean.isEmpty() ? QDir::cleanPath(path) : clean;
}

// The file-system roots: "/" first, then the mounted volumes, then the home folder.
QStringList Drives()
{
    QStringList drives{QStringLiteral("/")};
    QStringList volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !volume.rootPath().isEmpty())
            volumes << volume.rootPath();
    }
    volumes.sort(Qt::CaseInsensitive);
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
    const qsizetype open = entry.indexOf('(');
    if (open >= 0) {
        const qsizetype close = entry.indexOf(')', open + 1);
        inside = entry.mid(open + 1, close < 0 ? -1 : close - open - 1);
    }
    QStringList patterns;
    for (const QString& part : inside.split(';')) {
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
    setFixedSize(Twips(kWidth), Twips(kHeight));

    File1 = new QListWidget(this);
    SetPlace(File1, kFile1);
    Label2 = new QLabel(QStringLiteral("List Files of Types:"), this);
    SetPlace(Label2, kLabel2);
    Typebox = new QComboBox(this);
    SetPlace(Typebox, kTypebox);
    Label3 = new QLabel(QStringLiteral("Directories:"), this);
    SetPlace(Label3, kLabel3);
    Dirlabel = new QLabel(QStringLiteral("Dir"), this);
    SetPlace(Dirlabel, kDirlabel);
    Dir1 = new QListWidget(this);
    SetPlace(Dir1, kDir1);
    Label4 = new QLabel(QStringLiteral("Drives:"), this);
    SetPlace(Label4, kLabel4);
    Drive1 = new QComboBox(this);
    SetPlace(Drive1, kDrive1);
    Thebutton[0] = new QPushButton(QStringLiteral("OK"), this);
    SetPlace(Thebutton[0], kOK);
    Thebutton[0]->setDefault(true);
    Thebutton[1] = new QPushButton(QStringLiteral("Cancel"), this);
    SetPlace(Thebutton[1], kCancel);
    Thebutton[1]->setAutoDefault(false);

    // Start-up, each step on its own.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    for (const std::string& entry : SplitList(ReadIniValue(state_.IniFile, "Settings", "FileTypes", kDefaultFileTypes, 99)))
        Typebox->addItem(QString::fromStdString(entry));
    Drive1->addItems(Drives());
    dirPath_ = Canonical(QDir::currentPath());
    Typebox->setCurrentIndex(0);
    TypeSelected();
    const QString defaultDir = QString::fromStdString(state_.DefaultDir);
    if (defaultDir.isEmpty() || !SetDirPath(defaultDir)) {
        // No usable DefaultDir: the lists show the current directory, DefaultDir stays.
        FillDirList();
        FillFileList();
    }
    Dirlabel->setText(dirPath_);

    connect(Typebox, QOverload<int>::of(&QComboBox::activated), this, &Openfile::TypeSelected);
    connect(Drive1, QOverload<int>::of(&QComboBox::activated), this, &Openfile::DriveChanged);
    connect(Dir1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        SetDirPath(item->data(Qt::UserRole).toString());
    });
    connect(Dir1, &QListWidget::itemClicked, this, &Openfile::DirectoryClick);
    connect(File1, &QListWidget::itemDoubleClicked, this, &Openfile::OK);
    connect(Thebutton[0], &QPushButton::clicked, this, &Openfile::OK);
    connect(Thebutton[1], &QPushButton::clicked, this, &Openfile::Cancel);
}

QString Openfile::Directory() const
{
    return Dirlabel->text();
}

QString Openfile::Entry(int index) const
{
    const QListWidgetItem* item = index >= 0 ? File1->item(index) : nullptr;
    return item ? item->text() : QString();
}

int Openfile::SelectedIndex() const
{
    const QList<QListWidgetItem*> selected = File1->selectedItems();
    return selected.isEmpty() ? -1 : File1->row(selected.front());
}

void Openfile::SetSelectedIndex(int index)
{
    if (index < 0 || index >= File1->count()) {
        File1->clearSelection();
        File1->setCurrentRow(-1);
        return;
    }
    File1->setCurrentRow(index);
    File1->item(index)->setSelected(true);
}

int Openfile::Count() const
{
    return File1->count();
}

bool Openfile::SetDirPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir() || !QDir(path).isReadable())
        return false;
    const QString canonical = Canonical(path);
    if (canonical == dirPath_) {
        FillDirList();  // the same place: the lists stay, DefaultDir is not rewritten
        return true;
    }
    dirPath_ = canonical;
    FillDirList();
    DirectoryChange();
    return true;
}

void Openfile::TypeSelected()
{
    QCoreApplication::processEvents();
    patterns_ = FileTypePatterns(Typebox->currentText());
    FillFileList();
}

void Openfile::DriveChanged()
{
    // A drive that cannot be read leaves the lists where they were.
    SetDirPath(Drive1->currentText());
}

void Openfile::DirectoryChange()
{
    QCoreApplication::processEvents();
    FillFileList();
    Dirlabel->setText(dirPath_);
    state_.DefaultDir = dirPath_.toStdString();
}

void Openfile::DirectoryClick()
{
    QCoreApplication::processEvents();
    FillFileList();
    Dirlabel->setText(dirPath_);
}

void Openfile::FillDirList()
{
    Dir1->clear();
    // The way down from the root, then the folders inside the current one.
    QStringList parts = dirPath_.split('/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto add = [this](const QString& text, const QString& full, int depth) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + text, Dir1);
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
    Dir1->setCurrentItem(current);
}

void Openfile::FillFileList()
{
    File1->clear();
    QDir dir(dirPath_);
    dir.setNameFilters(patterns_);
    dir.setFilter(QDir::Files);  // without CaseSensitive: MAIL.TXT matches *.txt
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    File1->addItems(dir.entryList());
}

void Openfile::OK()
{
    const int index = SelectedIndex();
    if (index < 0) {
        platform_.MsgBox(QStringLiteral("Please select a file."), kMsgExclamation);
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
