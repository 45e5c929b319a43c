// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QWidget;

namespace kestrune {

// The program's help, shown without blocking the other windows, with a find bar (Ctrl+F).
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // Shows the help file at the section named by anchor (its <a name>), or at its top.
    void ShowFile(const QString& path, const QString& anchor = {});
    // Finds text after the cursor (before it, backward), going round the end; says when nothing is
    // found. False when the help holds no such text.
    bool Find(const QString& text, bool backward = false);

    QTextBrowser* Browser = nullptr;

private:
    void ShowFindBar();

    QWidget* findBar_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QLabel* findStatus_ = nullptr;
};

// The help section of the window that holds widget (the widget with the focus, say): the
// innermost window of the program that has one of its own, or empty for the top of the help.
QString HelpTopicOf(const QWidget* widget);

}  // namespace kestrune
