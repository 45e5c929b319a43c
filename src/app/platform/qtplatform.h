// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

#include "app/platform/platform.h"

class QPrinter;
class QWidget;

namespace kestrune {

// A dialog filter "description|patterns" as QFileDialog takes it: "Parsing Files(*.txt)|*.txt"
// gives "Parsing Files (*.txt)".
QString QtFileFilter(const QString& filter);

// The desktop through Qt: QMessageBox, QInputDialog, QClipboard, QFileDialog, QPrintDialog,
// QProcess and QLocale.
class QtPlatform : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    // Modal boxes and dialogs are shown over parent.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    int ChooseItem(const QString& prompt, const QString& title, const QStringList& items) override;
    QString ChooseFolder(const QString& title, const QString& startDir) override;
    QString ChooseFolderOrFile(const QString& title, const QString& startDir, const QString& accept) override;
    int AskChoice(const QString& text, const QString& title, const QStringList& buttons, int defaultButton) override;
    void ClipboardClear() override;
    void ClipboardSetText(const QString& text) override;
    QString ClipboardText() override;
    bool ShowOpen(CommonDialog& dialog) override;
    bool ShowSave(CommonDialog& dialog) override;
    bool ShowPrinter(CommonDialog& dialog) override;
    std::unique_ptr<Printer> OpenPrinter() override;
    bool StartEditor(const QString& path) override;
    bool OpenUrl(const QString& url) override;
    void Notify(const QString& title, const QString& text) override;
    QString ShortDate() override;
    QString PasswordBox(const QString& prompt, const QString& title) override;
    void KeyringRead(const QString& key, QObject* context, KeyringAnswer done) override;
    void KeyringWrite(const QString& key, const QString& password, QObject* context, KeyringWritten done) override;

protected:
    MsgButton showMessage(const QString& text, const MsgLook& look, const QString& title) override;

private:
    QPointer<QWidget> parent_;
    std::unique_ptr<QPrinter> printer_;  // as the last Print dialog set it up
};

}  // namespace kestrune
