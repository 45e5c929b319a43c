// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/qtplatform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QClipboard>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "app/platform/keyring.h"
#include "app/platform/shortdate.h"
#include "app/platform/qtprinter.h"

namespace kestrune {
namespace {

QString StartPath(const CommonDialog& dialog)
{
    if (dialog.FileName.isEmpty())
        return dialog.InitDir;
    if (QFileInfo(dialog.FileName).isAbsolute())
        return dialog.FileName;
    return QDir(dialog.InitDir).filePath(dialog.FileName);
}

// Qt's file dialog chooses either files or folders: this one takes whichever is selected, or
// the folder shown when nothing is.
class FolderOrFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QString chosen;

    void accept() override
    {
        const QStringList selected = selectedFiles();
        const QString path = selected.isEmpty() || selected.front().isEmpty() ? directory().absolutePath() : selected.front();
        if (!QFileInfo::exists(path))
            return;  // a name typed that is not there: the dialog stays
        chosen = path;
        QDialog::accept();
    }
};

}  // namespace

// "Parsing Files(*.txt)|*.txt" -> "Parsing Files (*.txt)" for QFileDialog: the patterns that
// the description already shows in parentheses are not shown twice.
QString QtFileFilter(const QString& filter)
{
    const auto bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter;
    const QString patterns = filter.mid(bar + 1).replace(QLatin1Char(';'), QLatin1Char(' '));
    QString description = filter.left(bar);
    const auto open = description.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && description.endsWith(QLatin1Char(')')))
        description.truncate(open);
    return description.trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

QtPlatform::QtPlatform() = default;
QtPlatform::~QtPlatform() = default;

// The platform's button for ours; the numbers stay here.
static QMessageBox::StandardButton StandardButtonOf(MsgButton button)
{
    switch (button) {
    case MsgButton::Ok:
        return QMessageBox::Ok;
    case MsgButton::Cancel:
        return QMessageBox::Cancel;
    case MsgButton::Yes:
        return QMessageBox::Yes;
    case MsgButton::No:
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

MsgButton QtPlatform::showMessage(const QString& text, const MsgLook& look, const QString& title)
{
    QMessageBox box(parent_);
    box.setWindowTitle(title);
    box.setText(text);
    switch (look.icon) {
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::None:
        break;
    }
    // In the order the desktop shows them.
    QMessageBox::StandardButtons buttons;
    for (const MsgButton button : {MsgButton::Ok, MsgButton::Yes, MsgButton::No, MsgButton::Cancel}) {
        if (look.buttons.has(button))
            buttons |= StandardButtonOf(button);
    }
    box.setStandardButtons(buttons);
    box.setDefaultButton(StandardButtonOf(look.defaultButton));
    if (!look.buttons.has(MsgButton::Cancel) && look.buttons.has(MsgButton::No))
        box.setEscapeButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return MsgButton::Cancel;
    case QMessageBox::Yes:
        return MsgButton::Yes;
    case QMessageBox::No:
        return MsgButton::No;
    default:
        return MsgButton::Ok;
    }
}

QString QtPlatform::InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

QString QtPlatform::PasswordBox(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent_, title, prompt, QLineEdit::Password, QString(), &ok);
    return ok ? answer : QString();
}

void QtPlatform::KeyringRead(const QString& key, QObject* context, KeyringAnswer done)
{
    ReadKeyring(key, context, std::move(done));
}

void QtPlatform::KeyringWrite(const QString& key, const QString& password, QObject* context, KeyringWritten done)
{
    WriteKeyring(key, password, context, std::move(done));
}

int QtPlatform::ChooseItem(const QString& prompt, const QString& title, const QStringList& items)
{
    bool ok = false;
    const QString answer = QInputDialog::getItem(parent_, title, prompt, items, 0, false, &ok);
    return ok ? static_cast<int>(items.indexOf(answer)) : -1;
}

QString QtPlatform::ChooseFolder(const QString& title, const QString& startDir)
{
    return QFileDialog::getExistingDirectory(parent_, title, startDir);
}

QString QtPlatform::ChooseFolderOrFile(const QString& title, const QString& startDir, const QString& accept)
{
    FolderOrFileDialog box(parent_, title, startDir);
    box.setFileMode(QFileDialog::AnyFile);
    box.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    box.setLabelText(QFileDialog::Accept, accept);
    box.setLabelText(QFileDialog::FileName, QStringLiteral("Folder or file:"));
    // With no name typed or selected, the button takes the folder shown; Qt's own check, which
    // runs first on each change, would leave it disabled.
    auto* name = box.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = box.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (name && buttons) {
        const auto enableForFolder = [name, buttons] {
            if (QPushButton* choose = buttons->button(QDialogButtonBox::Open); choose && name->text().isEmpty())
                choose->setEnabled(true);
        };
        QObject::connect(name, &QLineEdit::textChanged, &box, enableForFolder);
        QObject::connect(&box, &QFileDialog::directoryEntered, &box, enableForFolder);
        QObject::connect(&box, &QFileDialog::currentChanged, &box, enableForFolder);
        enableForFolder();
    }
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.chosen;
}

int QtPlatform::AskChoice(const QString& text, const QString& title, const QStringList& buttons, int defaultButton)
{
    QMessageBox box(parent_);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QList<QAbstractButton*> named;
    for (const QString& caption : buttons)
        named << box.addButton(caption, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
    if (defaultButton >= 0 && defaultButton < named.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(named[defaultButton]));
    box.exec();
    return static_cast<int>(named.indexOf(box.clickedButton()));
}

void QtPlatform::ClipboardClear()
{
    QApplication::clipboard()->clear();
}

void QtPlatform::ClipboardSetText(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

QString QtPlatform::ClipboardText()
{
    return QApplication::clipboard()->text();
}

bool QtPlatform::ShowOpen(CommonDialog& dialog)
{
    const QString path = QFileDialog::getOpenFileName(parent_, QString(), StartPath(dialog), QtFileFilter(dialog.Filter));
    if (path.isEmpty())
        return false;
    dialog.FileName = path;
    return true;
}

bool QtPlatform::ShowSave(CommonDialog& dialog)
{
    if (!dialog.Option.isEmpty()) {
        // A check box below the file list needs Qt's own dialog rather than the desktop's.
        QFileDialog box(parent_, QString(), StartPath(dialog), QtFileFilter(dialog.Filter));
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
        QCheckBox option(dialog.Option);
        option.setChecked(dialog.OptionChecked);
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(&option, grid->rowCount(), 0, 1, grid->columnCount());
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
            return false;
        dialog.FileName = box.selectedFiles().front();
        dialog.OptionChecked = option.isChecked();
        return true;
    }
    // The caller decides what an existing file means, so the dialog does not ask about it.
    const QString path = QFileDialog::getSaveFileName(parent_, QString(), StartPath(dialog), QtFileFilter(dialog.Filter),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return false;
    dialog.FileName = path;
    return true;
}

bool QtPlatform::ShowPrinter(CommonDialog& dialog)
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog box(printer_.get(), parent_);
    box.setOption(QAbstractPrintDialog::PrintSelection, false);
    box.setOption(QAbstractPrintDialog::PrintPageRange, false);
    // Print to File stays: on a machine without a printer it is the one way to print (a PDF file).
    box.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (box.exec() != QDialog::Accepted)
        return false;
    dialog.Copies = std::max(1, printer_->copyCount());
    printer_->setCopyCount(1);  // the printouts print their copies themselves
    return true;
}

std::unique_ptr<Printer> QtPlatform::OpenPrinter()
{
    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (printer_) {
        device->setPrinterName(printer_->printerName());
        device->setPageLayout(printer_->pageLayout());
        device->setDuplex(printer_->duplex());
        device->setColorMode(printer_->colorMode());
        device->setOutputFormat(printer_->outputFormat());
        device->setOutputFileName(printer_->outputFileName());
    }
    return std::make_unique<QtPrinter>(std::move(device));
}

bool QtPlatform::OpenUrl(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void QtPlatform::Notify(const QString& title, const QString& text)
{
    // Sent without waiting for an answer: a desktop without a notification server loses only this.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Kestrune") << 0u << QStringLiteral("kestrune") << title << text << QStringList()
         << QVariantMap() << -1;
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

bool QtPlatform::StartEditor(const QString& path)
{
    QString editor = qEnvironmentVariable("KESTRUNE_EDITOR");
    if (editor.isEmpty())
        editor = QStringLiteral("xdg-open");
    if (QStandardPaths::findExecutable(editor).isEmpty() && !QFileInfo(editor).isExecutable())
        return false;
    return QProcess::startDetached(editor, {path});
}

QString QtPlatform::ShortDate()
{
    return QString::fromStdString(TodayShortDate());
}

}  // namespace kestrune
