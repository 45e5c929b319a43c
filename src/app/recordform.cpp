// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recordform.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

namespace kestrune {

namespace {

// A value shown whole and read-only: wrapped at the form's width, between words where it can be
// and anywhere where it cannot (a long address, a number), as tall as its text. Plain text: a
// value's "<b>" is text, not markup.
class ValueView : public QTextEdit {
public:
    ValueView(const QString& text, const QString& name, QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(name);
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(0);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF& size) { setFixedHeight(qCeil(size.height()) + 2 * frameWidth()); });
        setPlainText(text);
    }
};

}  // namespace


Recordform::Recordform(Fetch fetch, QWidget* parent) : QDialog(parent), fetch_(std::move(fetch))
{
    setObjectName(QStringLiteral("Recordform"));
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    PriorButton = new QPushButton(QStringLiteral("&Prior"), this);
    PriorButton->setObjectName(QStringLiteral("PriorButton"));
    NextButton = new QPushButton(QStringLiteral("&Next"), this);
    NextButton->setObjectName(QStringLiteral("NextButton"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(PriorButton, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(NextButton, &QPushButton::clicked, this, [this] { Step(1); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PriorButton);
    buttons->addWidget(NextButton);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll_);
    layout->addLayout(buttons);
    resize(560, 480);
}

void Recordform::Step(int by)
{
    const int row = row_ + by;
    if (row >= 0 && row < rowCount_)
        ShowRow(row, rowCount_);
}

void Recordform::ShowRow(int row, int rowCount)
{
    Record record;
    if (row < 0 || row >= rowCount || !fetch_(row, record))
        return;
    row_ = row;
    rowCount_ = rowCount;
    setWindowTitle(record.caption);
    PriorButton->setEnabled(row > 0);
    NextButton->setEnabled(row + 1 < rowCount);

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (int k = 0; k < record.headings.size(); ++k) {
        auto* heading = new QLabel(record.headings[k], page);
        heading->setObjectName(QStringLiteral("Heading%1").arg(k));
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        QString text = k < record.values.size() ? record.values[k] : QString();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar(u'\r'), QChar(u'\n'));
        form->addRow(heading, new ValueView(text, QStringLiteral("Value%1").arg(k), page));
    }
    scroll_->setWidget(page);  // the old page goes with it
}

}  // namespace kestrune
