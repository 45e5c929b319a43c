#pragma once

#include <QDialog>

class QTextBrowser;

namespace kestrune {

// The program's help, shown without blocking the other windows.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    void ShowFile(const QString& path);

    QTextBrowser* Browser = nullptr;
};

}  // namespace kestrune
