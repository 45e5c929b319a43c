// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/helpwindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

namespace kestrune {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kestrune Help"));
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("HelpText"));
    Browser->setOpenExternalLinks(true);

    findBar_ = new QWidget(this);
    auto* findLabel = new QLabel(QStringLiteral("&Find:"), findBar_);
    findBox_ = new QLineEdit(findBar_);
    findBox_->setObjectName(QStringLiteral("FindBox"));
    findBox_->setClearButtonEnabled(true);
    findLabel->setBuddy(findBox_);
    findStatus_ = new QLabel(findBar_);
    findStatus_->setObjectName(QStringLiteral("FindStatus"));
    auto* barLayout = new QHBoxLayout(findBar_);
    barLayout->setContentsMargins(6, 4, 6, 4);
    barLayout->addWidget(findLabel);
    barLayout->addWidget(findBox_, 1);
    barLayout->addWidget(findStatus_);
    findBar_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Browser);
    layout->addWidget(findBar_);
    resize(720, 640);

    connect(findBox_, &QLineEdit::returnPressed, this, [this] { Find(findBox_->text()); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &HelpWindow::ShowFindBar);
    auto* next = new QShortcut(QKeySequence::FindNext, this);
    connect(next, &QShortcut::activated, this, [this] {
        if (findBox_->text().isEmpty())
            ShowFindBar();
        else
            Find(findBox_->text());
    });
    auto* previous = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previous, &QShortcut::activated, this, [this] { Find(findBox_->text(), true); });
    auto* previousByEnter = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), findBox_);
    previousByEnter->setContext(Qt::WidgetShortcut);
    connect(previousByEnter, &QShortcut::activated, this, [this] { Find(findBox_->text(), true); });
    // Escape in the find box closes the box, not the help.
    auto* closeBar = new QShortcut(QKeySequence(Qt::Key_Escape), findBox_);
    closeBar->setContext(Qt::WidgetShortcut);
    connect(closeBar, &QShortcut::activated, this, [this] {
        findBar_->hide();
        Browser->setFocus();
    });
}

void HelpWindow::ShowFindBar()
{
    findBar_->show();
    findBox_->setFocus();
    findBox_->selectAll();
}

bool HelpWindow::Find(const QString& text, bool backward)
{
    if (text.isEmpty()) {
        findStatus_->clear();
        return false;
    }
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (Browser->find(text, flags)) {
        findStatus_->clear();
        return true;
    }
    // Round the end: from the other end of the text once.
    const QTextCursor before = Browser->textCursor();
    QTextCursor from = before;
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    Browser->setTextCursor(from);
    if (Browser->find(text, flags)) {
        findStatus_->setText(backward ? QStringLiteral("Went round from the end") : QStringLiteral("Went round from the top"));
        return true;
    }
    Browser->setTextCursor(before);
    findStatus_->setText(QStringLiteral("Not found"));
    return false;
}

void HelpWindow::ShowFile(const QString& path, const QString& anchor)
{
    if (QFileInfo(path).isReadable()) {
        QUrl url = QUrl::fromLocalFile(path);
        if (!anchor.isEmpty())
            url.setFragment(anchor);
        Browser->setSource(url, QTextDocument::HtmlResource);
    } else {
        Browser->setPlainText(QStringLiteral("The help file %1 cannot be read.").arg(path));
    }
    show();
    raise();
    activateWindow();
}

QString HelpTopicOf(const QWidget* widget)
{
    // The help's section for each window that has one; the innermost wins, so that the Summary
    // tab opens its own section rather than the table window's.
    static constexpr struct {
        const char* className;
        const char* anchor;
    } kTopics[] = {
        {"kestrune::SummaryView", "summary"},     {"kestrune::Recordform", "recordform"},
        {"kestrune::Displayform", "view"},        {"kestrune::Settingform", "setup"},
        {"kestrune::FormsDialog", "forms"},       {"kestrune::MailAccounts", "accounts"},
        {"kestrune::Openfile", "open"},           {"kestrune::ActivityWindow", "activity"},
        {"kestrune::Singledisplay", "parse"},
    };
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const char* name = w->metaObject()->className();
        for (const auto& topic : kTopics)
            if (std::strcmp(name, topic.className) == 0)
                return QString::fromLatin1(topic.anchor);
    }
    return {};
}

}  // namespace kestrune
