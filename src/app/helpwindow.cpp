#include "app/helpwindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrune {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kestrune Help"));
    Browser = new QTextBrowser(this);
    Browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(720, 640);
}

void HelpWindow::ShowFile(const QString& path)
{
    if (QFileInfo(path).isReadable())
        Browser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    else
        Browser->setPlainText(QStringLiteral("The help file %1 cannot be read.").arg(path));
    show();
    raise();
    activateWindow();
}

}  // namespace kestrune
