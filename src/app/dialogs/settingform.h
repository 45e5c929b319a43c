#pragma once
// The Setup dialog: edits the five parse settings, in force at once; Save writes them.

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrune {

struct Mainmodule;
class Platform;

class Settingform : public QDialog {
    Q_OBJECT
public:
    // Non-modal; deletes itself when closed, so the next opening loads the settings afresh.
    Settingform(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SettingboxChange(int index);
    void DateoptionClick();
    void OKbuttonClick(int index);

    // Controls, indexed as the program indexes them; found by name: settingLabel0..3,
    // Settingbox0..3, Dateoption, saveButton, resetButton, closeButton.
    std::array<QLabel*, 4> settingLabels_{};  // Label1
    std::array<QLineEdit*, 4> Settingbox{};  // 0 EndTag, 1 LabelEnd, 2 Filler, 3 StartField
    QCheckBox* Dateoption = nullptr;
    std::array<QPushButton*, 3> OKbutton{};  // 0 Save, 1 Reset, 2 Close

    Mainmodule& state_;
    Platform& platform_;
    bool focusSeen_ = false;  // a box has had the focus since the dialog opened
};

}  // namespace kestrune
