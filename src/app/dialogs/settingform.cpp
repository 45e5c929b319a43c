#include "app/dialogs/settingform.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/settings.h"
#include "core/text.h"
#include "app/commands/statustext.h"
#include "app/mainmodule.h"
#include "app/platform/platform.h"
#include "app/twips.h"

namespace kestrune {
namespace {

// The dialog as designed, in twips.
constexpr int kFormWidth = 3105;
constexpr int kFormHeight = 3555;
constexpr int kFormLeft = 2460;  // from the parent window's top-left corner
constexpr int kFormTop = 2805;

struct Place {
    int left, top, width, height;
};

constexpr Place kLabelPlaces[4] = {
    {240, 180, 1935, 405},
    {180, 660, 1995, 405},
    {960, 1170, 1215, 405},
    {240, 1650, 2535, 255},
};
constexpr Place kBoxPlaces[4] = {
    {2280, 120, 555, 405},
    {2280, 600, 555, 405},
    {2280, 1080, 555, 405},
    {180, 1950, 2655, 405},
};
constexpr Place kDateoptionPlace = {960, 2580, 1875, 285};
constexpr Place kButtonPlaces[3] = {
    {180, 2970, 855, 435},
    {1080, 2970, 855, 435},
    {1980, 2970, 855, 435},
};

constexpr double kFormPointSize = 8.25;
constexpr double kLabelPointSize = 9.75;

const char* const kLabelCaptions[4] = {"Text End Tags:", "Label End:", "Filler:",
                                       "Starting Field Label:"};
const char* const kButtonCaptions[3] = {"&Save", "&Reset", "&Close"};

void SetPlace(QWidget* widget, const Place& p)
{
    widget->setGeometry(Twips(p.left), Twips(p.top), Twips(p.width), Twips(p.height));
}

QFont BoldAppFont(double pointSize)
{
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

}  // namespace

Settingform::Settingform(Mainmodule& state, Platform& platform, QWidget* parent)
    : QDialog(parent), state_(state), platform_(platform)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A close box only: no minimize, maximize or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Setup"));
    setModal(false);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(BoldAppFont(kFormPointSize));

    // The controls sit at fixed places, so the dialog does not grow or shrink.
    setFixedSize(Twips(kFormWidth), Twips(kFormHeight));
    const QPoint origin = parent ? parent->window()->pos() : QPoint();
    move(origin + QPoint(Twips(kFormLeft), Twips(kFormTop)));  // also keeps Qt from centring it

    // Created in this order so that Tab walks the boxes top to bottom, then the check box and
    // the buttons.
    const QFont labelFont = BoldAppFont(kLabelPointSize);
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(kLabelCaptions[i]), this);
        label->setFont(labelFont);
        label->setAlignment((i < 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        SetPlace(label, kLabelPlaces[i]);
        label->setObjectName(QStringLiteral("settingLabel%1").arg(i));
        settingLabels_[static_cast<std::size_t>(i)] = label;
    }
    for (int i = 0; i < 4; ++i) {
        auto* box = new QLineEdit(this);
        SetPlace(box, kBoxPlaces[i]);
        box->installEventFilter(this);
        box->setObjectName(QStringLiteral("Settingbox%1").arg(i));
        Settingbox[static_cast<std::size_t>(i)] = box;
    }

    Dateoption = new QCheckBox(QStringLiteral("Add Date Field"), this);
    Dateoption->setObjectName(QStringLiteral("Dateoption"));
    Dateoption->setLayoutDirection(Qt::RightToLeft);  // the box right of its caption
    SetPlace(Dateoption, kDateoptionPlace);

    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kButtonCaptions[i]), this);
        // Enter in a box must not press Save behind the user's back.
        button->setAutoDefault(false);
        SetPlace(button, kButtonPlaces[i]);
        static const char* const names[] = {"saveButton", "resetButton", "closeButton"};
        button->setObjectName(QLatin1String(names[i]));
        OKbutton[static_cast<std::size_t>(i)] = button;
    }

    // Load. The handlers are connected afterwards, so that merely opening the dialog changes
    // no setting (a value that is not valid UTF-8 would not survive the round trip through a box).
    const ParseSettings& s = state_.Settings;
    // Line mode (CR LF, as a parse leaves an empty EndTag) shows as the empty box it was; typing
    // into it then replaces it instead of adding to an invisible line break.
    Settingbox[0]->setText(s.EndTag == "\r\n" ? QString() : QString::fromStdString(s.EndTag));
    Settingbox[1]->setText(QString::fromStdString(s.LabelEnd));
    Settingbox[2]->setText(QString::fromStdString(s.Filler));
    Settingbox[3]->setText(QString::fromStdString(s.StartField));
    Dateoption->setChecked(s.DateOption == 1);

    for (int i = 0; i < 4; ++i)
        connect(Settingbox[static_cast<std::size_t>(i)], &QLineEdit::textChanged, this,
                [this, i] { SettingboxChange(i); });
    connect(Dateoption, &QCheckBox::toggled, this, [this] { DateoptionClick(); });
    for (int i = 0; i < 3; ++i)
        connect(OKbutton[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { OKbuttonClick(i); });
}

bool Settingform::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Coming back from a context menu or from another window is not a new visit to the box:
        // the user's own selection stays. The first activation of the dialog is one, though.
        const bool returning = reason == Qt::PopupFocusReason ||
                               (reason == Qt::ActiveWindowFocusReason && focusSeen_);
        focusSeen_ = true;
        auto* box = qobject_cast<QLineEdit*>(watched);
        if (box && !returning) {
            // After Qt's own handling of the focus and of the click that gave it, which would
            // otherwise select everything or place the cursor.
            QTimer::singleShot(0, this, [box = QPointer<QLineEdit>(box)] {
                if (box)
                    box->setSelection(0, 1);
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Settingform::SettingboxChange(int index)
{
    const std::string text = Settingbox[static_cast<std::size_t>(index)]->text().toStdString();
    ParseSettings& s = state_.Settings;
    switch (index) {
    case 0: s.EndTag = std::string(TrimSpaces(text)); break;
    case 1: s.LabelEnd = std::string(TrimSpaces(text)); break;
    case 2: s.Filler = std::string(TrimSpaces(text)); break;
    case 3: s.StartField = text; break;  // a label may begin or end with spaces
    default: break;
    }
}

void Settingform::DateoptionClick()
{
    state_.Settings.DateOption = Dateoption->isChecked() ? 1 : 0;
}

void Settingform::OKbuttonClick(int index)
{
    switch (index) {
    case 0: {  // Save: what is in force, which the parser may have changed since the boxes were set
        const Status saved = SaveParseSettings(state_.IniFile, state_.Settings, Dateoption->isChecked());
        if (!saved.ok()) {
            // The settings stay in force for this run; the dialog stays open for another try.
            platform_.MsgBox(QStringLiteral("Cannot save the settings to ") +
                                 QFile::decodeName(QByteArray::fromStdString(state_.IniFile)) + QStringLiteral(": ") +
                                 StatusText(saved),
                             kMsgExclamation);
            break;
        }
        close();
        break;
    }
    case 1: {  // Reset: the starting field label is the user's own and stays
        const ParseSettings defaults;
        Settingbox[0]->setText(QString::fromStdString(defaults.EndTag));
        Settingbox[1]->setText(QString::fromStdString(defaults.LabelEnd));
        Settingbox[2]->setText(QString::fromStdString(defaults.Filler));
        Dateoption->setChecked(false);
        ParseSettings& s = state_.Settings;
        s.EndTag = defaults.EndTag;
        s.LabelEnd = defaults.LabelEnd;
        s.Filler = defaults.Filler;
        s.DateOption = 0;
        break;
    }
    case 2:
        close();
        break;
    default:
        break;
    }
}

}  // namespace kestrune
