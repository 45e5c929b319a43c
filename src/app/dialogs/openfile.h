// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own Open dialog for e-mail files. Created once, afterwards only hidden, so its
// directory, file type and selection last for the whole run.

#include <QDialog>
#include <QStringList>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QPushButton;

namespace kestrune {

struct Mainmodule;
class Platform;

class Openfile : public QDialog {
    Q_OBJECT
public:
    // Runs the start-up steps: file types from the configuration file, the lists on DefaultDir.
    Openfile(Mainmodule& state, Platform& platform, QWidget* parent = nullptr);

    // What the loader and the next and prior commands use.
    QString Directory() const;            // the caption of Dirlabel
    QString Entry(int index) const;       // a bare file name, empty when there is none
    int SelectedIndex() const;            // -1 when nothing is selected
    void SetSelectedIndex(int index);     // -1 selects nothing
    int Count() const;

    // The directory list's path, as the lists show it.
    QString DirPath() const { return dirPath_; }
    // Sets the directory list's path; returns false (changing nothing) when it names no readable
    // directory. A change runs the directory change.
    bool SetDirPath(const QString& path);
    // Shows the folder of the file at path with the file selected, so that next and prior go on
    // from it; a file type that lists it is chosen when the current one does not. False when the
    // folder cannot be shown or no type lists the file.
    bool ShowFile(const QString& path);

private:
    QLabel* pathLabel_ = nullptr;
    QLineEdit* PathBox = nullptr;  // a name or path typed, also a folder or a pattern such as *.eml
    QLabel* typeLabel_ = nullptr;  // Label2
    QComboBox* Typebox = nullptr;
    QTreeWidget* fileList_ = nullptr;  // File1: name, size, date
    QLabel* dirListLabel_ = nullptr;   // Label3
    QLabel* Dirlabel = nullptr;
    QListWidget* dirList_ = nullptr;  // Dir1
    QLabel* driveLabel_ = nullptr;    // Label4
    QComboBox* driveList_ = nullptr;  // Drive1
    QPushButton* okButton_ = nullptr;      // Thebutton(0)
    QPushButton* cancelButton_ = nullptr;  // Thebutton(1)

signals:
    // OK with a file selected: load the entry at this position.
    void loadRequested(int index);
    // Cancel: the parse window is to be shown.
    void cancelled();

public slots:
    void reject() override;  // Escape and the close box act as Cancel

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void TypeSelected();
    void DriveChanged();
    void DirectoryChange();
    void DirectoryClick();
    void OK();
    // OK for what PathBox names; returns whether it named something to go to.
    void OpenTyped(const QString& typed);
    // Selects the entry named name, choosing a file type that lists it when needed.
    bool SelectEntryNamed(const QString& name);
    void Cancel();
    void FillDirList();
    void FillFileList();
    void ListMailSources();
    void LayOut();
    void FitMaildirColumns();

    Mainmodule& state_;
    Platform& platform_;
    QString dirPath_;
    QStringList patterns_;
};

// The patterns of a file-type entry: the text inside its parentheses split at ";" ("*.*" meaning
// every file); an entry without parentheses is a pattern itself.
QStringList FileTypePatterns(const QString& entry);

}  // namespace kestrune
