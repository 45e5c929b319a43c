// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/formsdialog.h"

#include <QGuiApplication>

#include <QScreen>
#include <QScrollArea>

#include "layout/layout.h"

#include "intake/formsink.h"
#include "intake/intake.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/converters.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "core/text.h"
#include "extract/exportfile.h"
#include "extract/exportindex.h"
#include "intake/runcontext.h"
#include "store/databases.h"

namespace kestrune {
namespace {

constexpr FormExtra kExtras[] = {FormExtra::Received, FormExtra::From, FormExtra::Subject, FormExtra::MessageId};

QLineEdit* Line(QWidget* parent, const char* name, const QString& tip)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setToolTip(tip);
    return edit;
}

}  // namespace

FormsDialog::FormsDialog(Mainmodule& state, Platform& platform, QWidget* parent)
    : QDialog(parent), state_(state), platform_(platform)
{
    setObjectName(QStringLiteral("dlgForms"));
    setWindowTitle(QStringLiteral("Forms"));
    setAttribute(Qt::WA_DeleteOnClose);

    lstForms = new QListWidget(this);
    lstForms->setObjectName(QStringLiteral("lstForms"));
    auto* cmdNew = new QPushButton(QStringLiteral("&New"), this);
    cmdNew->setObjectName(QStringLiteral("cmdNew"));
    auto* cmdDelete = new QPushButton(QStringLiteral("&Delete"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Forms:"), this));
    left->addWidget(lstForms);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdNew);
    listButtons->addWidget(cmdDelete);
    left->addLayout(listButtons);

    txtName = Line(this, "txtName", QStringLiteral("The form's name, as kestrune-cli parse --form takes it"));
    txtFrom = Line(this, "txtFrom", QStringLiteral("Takes messages whose sender holds this text (any letter case)"));
    txtTo = Line(this, "txtTo", QStringLiteral("Takes messages whose recipient holds this text"));
    txtSubject = Line(this, "txtSubject", QStringLiteral("Takes messages whose subject holds this text"));
    txtStartField = Line(this, "txtStartField",
                         QStringLiteral("The label the response begins with; without sender, recipient and subject, "
                                        "the form takes the messages whose body holds it"));
    txtEndTag = Line(this, "txtEndTag", QStringLiteral("\"&\": URL-encoded on one line; empty: one pair per line"));
    txtLabelEnd = Line(this, "txtLabelEnd", QStringLiteral("The character that ends a label: \"=\" or \":\""));
    txtFiller = Line(this, "txtFiller", QStringLiteral("The character that stands for a space in URL-encoded text"));
    txtEndMarker = Line(this, "txtEndMarker",
                        QStringLiteral("A line starting with this text ends the response (a form script's footer)"));
    txtExport = Line(this, "txtExport", QStringLiteral("The export file in the program folder"));
    txtDatabase = Line(this, "txtDatabase",
                       QStringLiteral("A database the responses go to: a file in the program folder (SQLite) or a "
                                      "postgresql:// URI, without a password; empty: none"));
    txtTable = Line(this, "txtTable", QStringLiteral("The table in the database; empty: named after the form"));
    chkDate = new QCheckBox(QStringLiteral("Put the date first"), this);
    chkDate->setObjectName(QStringLiteral("chkDate"));
    cboNewFields = new QComboBox(this);
    cboNewFields->setObjectName(QStringLiteral("cboNewFields"));
    cboNewFields->addItems({QStringLiteral("add them to the form"), QStringLiteral("leave them out")});
    cboLayout = new QComboBox(this);
    cboLayout->setObjectName(QStringLiteral("cboLayout"));
    cboLayout->setToolTip(QStringLiteral("auto: the program recognises each e-mail's layout; or the one layout "
                                         "its e-mails are read as (a form tool's notification needs no label end)"));
    for (const Layout layout : Layouts())
        cboLayout->addItem(FromUtf8(std::string(LayoutName(layout))));
    auto* extras = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        chkExtras[i] = new QCheckBox(FromUtf8(std::string(ExtraName(kExtras[i]))), this);
        chkExtras[i]->setObjectName(QStringLiteral("chkExtra%1").arg(i));
        extras->addWidget(chkExtras[i]);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Na&me:"), txtName);
    form->addRow(QStringLiteral("Sender holds:"), txtFrom);
    form->addRow(QStringLiteral("Recipient holds:"), txtTo);
    form->addRow(QStringLiteral("Subject holds:"), txtSubject);
    form->addRow(QStringLiteral("Starting field label:"), txtStartField);
    form->addRow(QStringLiteral("End tag:"), txtEndTag);
    form->addRow(QStringLiteral("Label end:"), txtLabelEnd);
    form->addRow(QStringLiteral("&Layout:"), cboLayout);
    form->addRow(QStringLiteral("Filler:"), txtFiller);
    form->addRow(QStringLiteral("End marker:"), txtEndMarker);
    form->addRow(QStringLiteral("E&xport file:"), txtExport);
    form->addRow(QStringLiteral("Data&base:"), txtDatabase);
    form->addRow(QStringLiteral("&Table:"), txtTable);
    form->addRow(QString(), chkDate);
    form->addRow(QStringLiteral("Labels it does not know:"), cboNewFields);
    form->addRow(QStringLiteral("Also export:"), extras);

    tblFields = new QTableWidget(0, 2, this);
    tblFields->setObjectName(QStringLiteral("tblFields"));
    tblFields->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Heading")});
    tblFields->horizontalHeader()->setStretchLastSection(true);
    tblFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFields->setToolTip(QStringLiteral("The fields in column order: the label as the form sends it, and the "
                                         "heading the table shows (empty: the label)"));
    auto* cmdUp = new QPushButton(QStringLiteral("&Up"), this);
    cmdUp->setObjectName(QStringLiteral("cmdUp"));
    auto* cmdDown = new QPushButton(QStringLiteral("Do&wn"), this);
    cmdDown->setObjectName(QStringLiteral("cmdDown"));
    auto* cmdAddField = new QPushButton(QStringLiteral("&Add Field"), this);
    cmdAddField->setObjectName(QStringLiteral("cmdAddField"));
    auto* cmdRemove = new QPushButton(QStringLiteral("&Remove Field"), this);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    auto* fieldButtons = new QHBoxLayout;
    for (QPushButton* b : {cmdUp, cmdDown, cmdAddField, cmdRemove})
        fieldButtons->addWidget(b);
    fieldButtons->addStretch();

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(new QLabel(QStringLiteral("Fields:"), this));
    right->addWidget(tblFields, 1);
    right->addLayout(fieldButtons);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    // The form's settings scroll when the screen has no room for them (a larger font); Save and
    // Close stay in sight below them, beside the word that a save was done.
    auto* body = new QWidget(this);
    body->setLayout(columns);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    lblSaved = new QLabel(this);
    lblSaved->setObjectName(QStringLiteral("lblSaved"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblSaved, 1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(cmdNew, &QPushButton::clicked, this, [this] {
        Form fresh;
        fresh.settings = LoadParseSettings(state_.IniFile);
        ShowNewForm(fresh);
    });
    connect(cmdDelete, &QPushButton::clicked, this, &FormsDialog::Delete);
    connect(cmdUp, &QPushButton::clicked, this, [this] { MoveField(-1); });
    connect(cmdDown, &QPushButton::clicked, this, [this] { MoveField(1); });
    connect(cmdAddField, &QPushButton::clicked, this, [this] {
        const int row = tblFields->rowCount();
        tblFields->insertRow(row);
        tblFields->setItem(row, 0, new QTableWidgetItem);
        tblFields->setItem(row, 1, new QTableWidgetItem);
        tblFields->setCurrentCell(row, 0);
        tblFields->editItem(tblFields->item(row, 0));
    });
    connect(cmdRemove, &QPushButton::clicked, this, [this] {
        if (tblFields->currentRow() >= 0)
            tblFields->removeRow(tblFields->currentRow());
    });
    connect(lstForms, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        if (const Form* f = forms_.Find(ToUtf8String(name))) {
            ShowForm(*f);
            savedName_ = name;
        }
    });
    // Its usual size, but never larger than the screen's room (a larger font asks for more).
    QSize size = QSize(900, 680).expandedTo(body->sizeHint() + QSize(30, buttons->sizeHint().height() + 30));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(size);
    Reload(QString());
}

void FormsDialog::Reload(const QString& select)
{
    forms_ = LoadForms(state_.IniFile);
    const QSignalBlocker quiet(lstForms);
    lstForms->clear();
    for (const Form& f : forms_.forms)
        lstForms->addItem(FromUtf8(f.name));
    if (!forms_.problems.empty()) {
        QString text = QStringLiteral("Some forms of the configuration file cannot be used:");
        for (const std::string& problem : forms_.problems)
            text += QStringLiteral("\n- ") + FromUtf8(problem);
        platform_.MsgBox(text, MsgIcon::Warning, QStringLiteral("Forms"));
    }
    const auto found = lstForms->findItems(select, Qt::MatchFixedString);
    const int row = found.isEmpty() ? (lstForms->count() > 0 ? 0 : -1) : lstForms->row(found.front());
    if (row >= 0) {
        lstForms->setCurrentRow(row);
        ShowForm(forms_.forms[static_cast<std::size_t>(row)]);
        savedName_ = lstForms->item(row)->text();
    } else {
        Form fresh;
        fresh.settings = LoadParseSettings(state_.IniFile);
        ShowNewForm(fresh);
    }
}

void FormsDialog::ShowNewForm(const Form& form)
{
    lstForms->clearSelection();
    savedName_.clear();
    ShowForm(form);
    // A form made from a response is lost unless saved; an empty one only once filled in.
    if (!form.fields.empty())
        shown_.clear();
    txtName->setFocus();
}

QString FormsDialog::Snapshot() const
{
    QStringList parts;
    for (const QLineEdit* edit : {txtName, txtFrom, txtTo, txtSubject, txtStartField, txtEndTag, txtLabelEnd, txtFiller,
                                  txtEndMarker, txtExport, txtDatabase, txtTable})
        parts << edit->text();
    parts << QString::number(chkDate->isChecked()) << QString::number(cboNewFields->currentIndex());
    for (const QCheckBox* box : chkExtras)
        parts << QString::number(box->isChecked());
    for (int row = 0; row < tblFields->rowCount(); ++row)
        for (int column = 0; column < 2; ++column)
            parts << (tblFields->item(row, column) ? tblFields->item(row, column)->text() : QString());
    return parts.join(QChar(0x1f));
}

bool FormsDialog::MayDiscard()
{
    if (!shown_.isEmpty() && Snapshot() == shown_)
        return true;
    const QString name = txtName->text().trimmed();
    const QString question = savedName_.isEmpty()
                                 ? QStringLiteral("Save the new form \"%1\" before closing?").arg(name)
                                 : QStringLiteral("Save the changes to the form \"%1\" before closing?").arg(savedName_);
    const MsgButton answer = platform_.Ask(question, MsgIcon::Question, MsgButton::Yes | MsgButton::No | MsgButton::Cancel,
                                           MsgButton::Yes, QStringLiteral("Forms"));
    if (answer == MsgButton::Yes)
        return Save();
    return answer == MsgButton::No;
}

void FormsDialog::reject()
{
    if (!closing_ && !MayDiscard())
        return;
    closing_ = true;
    QDialog::reject();
}

void FormsDialog::closeEvent(QCloseEvent* event)
{
    if (!closing_ && !MayDiscard()) {
        event->ignore();
        return;
    }
    closing_ = true;
    QDialog::closeEvent(event);
}

void FormsDialog::ShowForm(const Form& form)
{
    txtName->setText(FromUtf8(form.name));
    txtFrom->setText(FromUtf8(form.from));
    txtTo->setText(FromUtf8(form.to));
    txtSubject->setText(FromUtf8(form.subject));
    txtStartField->setText(FromUtf8(form.settings.StartField));
    txtEndTag->setText(FromUtf8(form.settings.EndTag == "\r\n" ? std::string() : form.settings.EndTag));
    txtLabelEnd->setText(FromUtf8(form.settings.LabelEnd));
    txtFiller->setText(FromUtf8(form.settings.Filler));
    txtEndMarker->setText(FromUtf8(form.endMarker));
    txtExport->setText(FromUtf8(form.exportName));
    txtDatabase->setText(FromUtf8(form.database));
    txtTable->setText(FromUtf8(form.table));
    chkDate->setChecked(form.settings.dateField());
    cboNewFields->setCurrentIndex(form.newFields == NewFieldRule::Add ? 0 : 1);
    const std::optional<Layout> layout = LayoutNamed(form.layout);
    cboLayout->setCurrentIndex(std::max(0, cboLayout->findText(FromUtf8(std::string(LayoutName(layout.value_or(Layout::Auto)))))));
    for (int i = 0; i < 4; ++i)
        chkExtras[i]->setChecked(std::find(form.extras.begin(), form.extras.end(), kExtras[i]) != form.extras.end());
    tblFields->setRowCount(0);
    for (const FormField& field : form.fields) {
        const int row = tblFields->rowCount();
        tblFields->insertRow(row);
        tblFields->setItem(row, 0, new QTableWidgetItem(FromUtf8(field.label)));
        auto* heading = new QTableWidgetItem(FromUtf8(field.heading));
        heading->setToolTip(QStringLiteral("Empty: ") + FromUtf8(DefaultHeading(field.label)));
        tblFields->setItem(row, 1, heading);
    }
    shown_ = Snapshot();
}

Form FormsDialog::FormShown() const
{
    Form form;
    form.name = ToUtf8String(txtName->text().trimmed());
    form.from = ToUtf8String(txtFrom->text().trimmed());
    form.to = ToUtf8String(txtTo->text().trimmed());
    form.subject = ToUtf8String(txtSubject->text().trimmed());
    form.settings.StartField = ToUtf8String(txtStartField->text());
    form.settings.EndTag = ToUtf8String(txtEndTag->text().trimmed());
    form.settings.LabelEnd = ToUtf8String(txtLabelEnd->text().trimmed());
    form.settings.Filler = ToUtf8String(txtFiller->text().trimmed());
    form.settings.DateOption = chkDate->isChecked() ? 1 : 0;
    form.endMarker = ToUtf8String(txtEndMarker->text().trimmed());
    form.exportName = ToUtf8String(txtExport->text().trimmed());
    form.database = ToUtf8String(txtDatabase->text().trimmed());
    form.table = ToUtf8String(txtTable->text().trimmed());
    form.newFields = cboNewFields->currentIndex() == 0 ? NewFieldRule::Add : NewFieldRule::Ignore;
    form.layout = cboLayout->currentIndex() <= 0 ? std::string() : ToUtf8String(cboLayout->currentText());
    for (int i = 0; i < 4; ++i)
        if (chkExtras[i]->isChecked())
            form.extras.push_back(kExtras[i]);
    for (int row = 0; row < tblFields->rowCount(); ++row) {
        const QTableWidgetItem* label = tblFields->item(row, 0);
        const QTableWidgetItem* heading = tblFields->item(row, 1);
        const std::string text = label ? ToUtf8String(label->text().trimmed()) : std::string();
        if (!text.empty())
            form.fields.push_back({text, heading ? ToUtf8String(heading->text().trimmed()) : std::string()});
    }
    return form;
}

void FormsDialog::MoveField(int by)
{
    const int row = tblFields->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= tblFields->rowCount())
        return;
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* a = tblFields->takeItem(row, column);
        QTableWidgetItem* b = tblFields->takeItem(to, column);
        tblFields->setItem(row, column, b);
        tblFields->setItem(to, column, a);
    }
    tblFields->setCurrentCell(to, tblFields->currentColumn() < 0 ? 0 : tblFields->currentColumn());
}

bool FormsDialog::Save()
{
    const QString title = QStringLiteral("Forms");
    Form form = FormShown();
    const auto refuse = [&](const QString& why) {
        platform_.MsgBox(why, MsgIcon::Warning, title);
        return false;
    };
    if (form.name.empty() || form.name.find_first_of("[]") != std::string::npos)
        return refuse(QStringLiteral("Give the form a name, without brackets."));
    const bool renamed = !savedName_.isEmpty() && savedName_.compare(FromUtf8(form.name), Qt::CaseInsensitive) != 0;
    if ((savedName_.isEmpty() || renamed) && HasFormSection(state_.IniFile, form.name))
        return refuse(QStringLiteral("There is a form \"%1\" already: choose another name.").arg(FromUtf8(form.name)));
    // A notification's layout finds its labels itself: its label end is not used.
    if (!form.NotificationLayout() && (form.settings.LabelEnd.empty() || !IsOneCharacter(form.settings.LabelEnd)))
        return refuse(QStringLiteral("Label End must be one single character."));
    if (const std::string_view never = SettingsNeverFindAField(form.settings); !never.empty() && !form.NotificationLayout())
        return refuse(FromUtf8(std::string(never)));
    for (std::size_t i = 0; i < form.fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (form.FieldOf(form.fields[i].label) == j)
                return refuse(QStringLiteral("The field \"%1\" stands twice.").arg(FromUtf8(form.fields[i].label)));
    if (form.exportName.empty() && form.database.empty())
        form.exportName = form.name + ".txt";
    if (form.ToExportFile()) {
        const auto path = ExportFilePath(state_.AppPath, form.exportName, state_.IniFile);
        if (!path || IsExportIndexName(*path))
            return refuse(QStringLiteral("The export file must be a file in the program folder, not an index: %1")
                              .arg(FromUtf8(form.exportName)));
    }
    if (!form.database.empty()) {
        if (const Status why = CheckDatabaseValue(form.database); !why.ok())
            return refuse(QStringLiteral("The database \"%1\" %2.").arg(FromUtf8(ShownDatabase(form.database)), FromUtf8(why.Text())));
        Status refused;
        if (!FormDatabase(form, state_.AppPath, state_.IniFile, refused))
            return refuse(FromUtf8(refused.Text()));
    }
    if (!form.table.empty() && form.database.empty())
        return refuse(QStringLiteral("A table needs a database: give the form a Database, or leave Table empty."));
    if (!form.table.empty()) {
        if (const Status why = CheckTableName(form.table); !why.ok())
            return refuse(QStringLiteral("The table \"%1\" %2.").arg(FromUtf8(form.table), FromUtf8(why.Text())));
    }
    std::vector<Form> others = LoadUsableForms(state_.AppPath, state_.IniFile).forms;
    others.erase(std::remove_if(others.begin(), others.end(),
                                [&](const Form& f) { return FromUtf8(f.name).compare(savedName_, Qt::CaseInsensitive) == 0; }),
                 others.end());
    if (const std::string why = FormTargetProblem(form, others, state_.AppPath, state_.IniFile); !why.empty())
        return refuse(FromUtf8(why) + QStringLiteral("."));
    if (const Status saved = SaveForm(state_.IniFile, form); !saved.ok())
        return refuse(FromUtf8(state_.IniFile + ": " + saved.Text()));
    if (renamed)
        DeleteForm(state_.IniFile, ToUtf8String(savedName_));
    Reload(FromUtf8(form.name));
    lblSaved->setText(QStringLiteral("Form \"%1\" saved.").arg(FromUtf8(form.name)));
    return true;
}

void FormsDialog::Delete()
{
    if (savedName_.isEmpty())
        return;
    const QString question = QStringLiteral("Delete the form \"%1\"? Its export file stays.").arg(savedName_);
    // No is the default: Enter must not delete a form.
    if (platform_.Ask(question, MsgIcon::Warning, MsgButton::Yes | MsgButton::No | MsgButton::Cancel, MsgButton::No,
                      QStringLiteral("Forms")) != MsgButton::Yes)
        return;
    if (const Status deleted = DeleteForm(state_.IniFile, ToUtf8String(savedName_)); !deleted.ok()) {
        platform_.MsgBox(FromUtf8(state_.IniFile + ": " + deleted.Text()), MsgIcon::Warning, QStringLiteral("Forms"));
        return;
    }
    Reload(QString());
}

}  // namespace kestrune
