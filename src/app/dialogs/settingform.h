// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Setup dialog: edits the five parse settings, in force at once; Save writes them.

#include <QDialog>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kestrune {

struct Mainmodule;
class Platform;

// What the preview parses: the parse window's selection, else the e-mail it shows (or the one a
// listing replaced), whose response section the settings find.
struct PreviewText {
    std::string selection;
    std::string email;   // the e-mail's text as shown, CR LF line ends
    std::size_t bodyStart = 0;  // where its body begins (after the header lines shown)
    QString name;        // the file's name, empty for pasted text
    std::string html;    // the loaded e-mail's HTML part, empty for none
};

class Settingform : public QDialog {
    Q_OBJECT
public:
    // Non-modal; deletes itself when closed, so the next opening loads the settings afresh.
    Settingform(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);

    // Where the preview's text comes from; asked each time the preview is made.
    void SetPreviewSource(std::function<PreviewText()> source);
    // Makes the preview now (it follows every change by itself, a moment later).
    void UpdatePreview();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SettingChanged();
    void ShowEndTagMode();
    void SettingboxChange(int index);
    void DateoptionClick();
    void OKbuttonClick(int index);

    // Controls, indexed as the program indexes them; found by name: settingLabel0..3,
    // Settingbox0..3, Dateoption, saveButton, resetButton, closeButton.
    std::array<QLabel*, 4> settingLabels_{};  // Label1
    std::array<QLineEdit*, 4> Settingbox{};  // 0 EndTag, 1 LabelEnd, 2 Filler, 3 StartField
    QCheckBox* Dateoption = nullptr;
    std::array<QPushButton*, 3> OKbutton{};  // 0 Save, 1 Reset, 2 Close
    // What each setting does, beside it (settingNote0..4, 4 for the date); for the end tag, the
    // encoding it selects.
    std::array<QLabel*, 5> notes_{};
    QLabel* PreviewNote = nullptr;  // what the preview shows, or why there is none
    QPlainTextEdit* Preview = nullptr;
    QTimer* previewTimer_ = nullptr;
    std::function<PreviewText()> previewSource_;

    Mainmodule& state_;
    Platform& platform_;
    bool focusSeen_ = false;  // a box has had the focus since the dialog opened
};

}  // namespace kestrune
