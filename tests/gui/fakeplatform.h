// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted desktop for GUI tests: records every box and dialog, answers from queues.

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "recordingprinter.h"
#include "app/platform/platform.h"

namespace kestrune::test {

// The looks of a message with only an OK button.
inline const MsgLook kPlainBox{};
inline const MsgLook kWarningBox{MsgIcon::Warning};
inline const MsgLook kInformationBox{MsgIcon::Information};

class FakePlatform : public Platform {
public:
    struct Box {
        QString text;
        MsgLook look;
        QString title;
    };
    struct Input {
        QString prompt, title, defaultAnswer;
    };

    // What was shown.
    std::vector<Box> boxes;
    std::vector<Input> inputs;
    std::vector<CommonDialog> opens, saves, prints;  // the settings each dialog was shown with
    std::vector<QString> editorStarts;

    // Scripted answers; an empty queue presses a box's default button, Cancel (input box), Cancel (dialogs).
    std::deque<MsgButton> msgAnswers;
    std::deque<QString> inputAnswers;
    std::deque<QString> openAnswers, saveAnswers;  // the path chosen; an empty one is Cancel
    std::deque<bool> saveOptionAnswers;             // the Save dialog's check box, when it has one
    std::deque<int> printAnswers;                  // the copies; 0 is Cancel
    std::deque<int> chooseAnswers;                 // the item picked; -1 (or none left) is Cancel
    std::vector<QStringList> chooses;              // the items of each list shown
    std::vector<QString> chooseTitles;             // and its title
    std::deque<QString> folderAnswers;             // the folder chosen; none left is Cancel
    std::vector<bool> folderFilesToo;              // each folder dialog shown: whether it took files too
    bool editorStartsOk = true;

    std::shared_ptr<PrintLog> printed = std::make_shared<PrintLog>();
    int failPrinterAfterDraws = -1;

    QString clipboard;
    int clipboardClears = 0;
    QString date = QStringLiteral("16/12/2026");

    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override
    {
        inputs.push_back({prompt, title, defaultAnswer});
        return take(inputAnswers, QString());
    }
    int ChooseItem(const QString&, const QString& title, const QStringList& items) override
    {
        chooses.push_back(items);
        chooseTitles.push_back(title);
        return take(chooseAnswers, -1);
    }
    QString ChooseFolder(const QString&, const QString&) override
    {
        folderFilesToo.push_back(false);
        return take(folderAnswers, QString());
    }
    QString ChooseFolderOrFile(const QString&, const QString&, const QString&) override
    {
        folderFilesToo.push_back(true);
        return take(folderAnswers, QString());
    }
    // A question with named buttons: its text, title, buttons and default; answered from
    // choiceAnswers (the button's position, -1 Cancel), else by the default button, as Enter.
    struct Choice {
        QString text, title;
        QStringList buttons;
        int defaultButton = 0;
    };
    std::vector<Choice> choices;
    std::deque<int> choiceAnswers;
    int AskChoice(const QString& text, const QString& title, const QStringList& buttons, int defaultButton) override
    {
        choices.push_back({text, title, buttons, defaultButton});
        return take(choiceAnswers, defaultButton);
    }
    void ClipboardClear() override
    {
        ++clipboardClears;
        clipboard.clear();
    }
    void ClipboardSetText(const QString& text) override { clipboard = text; }
    QString ClipboardText() override { return clipboard; }

    bool ShowOpen(CommonDialog& dialog) override { return fileDialog(dialog, opens, openAnswers); }
    bool ShowSave(CommonDialog& dialog) override
    {
        if (!dialog.Option.isEmpty() && !saveOptionAnswers.empty()) {
            dialog.OptionChecked = saveOptionAnswers.front();
            saveOptionAnswers.pop_front();
        }
        return fileDialog(dialog, saves, saveAnswers);
    }
    bool ShowPrinter(CommonDialog& dialog) override
    {
        prints.push_back(dialog);
        const int copies = take(printAnswers, 0);
        if (copies == 0)
            return false;
        dialog.Copies = copies;
        return true;
    }
    std::unique_ptr<Printer> OpenPrinter() override
    {
        return std::make_unique<RecordingPrinter>(printed, 12000, failPrinterAfterDraws);
    }
    // The browser: each address opened, and what the test has it do with one (a sign-in page
    // answered as the user would), run once the dialog has gone back to its event loop.
    std::vector<QString> urlsOpened;
    std::function<void(const QString& url)> browser;
    bool OpenUrl(const QString& url) override
    {
        urlsOpened.push_back(url);
        if (browser)
            QTimer::singleShot(0, [this, url] { browser(url); });
        return true;
    }
    // Each desktop notification: its title and text.
    std::vector<std::pair<QString, QString>> notifications;
    void Notify(const QString& title, const QString& text) override { notifications.emplace_back(title, text); }

    bool StartEditor(const QString& path) override
    {
        editorStarts.push_back(path);
        return editorStartsOk;
    }
    QString ShortDate() override { return date; }

    // The keyring; without one (hasKeyring false) nothing is kept. It answers at once, unless
    // holdKeyring: then each answer waits for ReleaseKeyring, as a keyring that is slow to answer.
    bool hasKeyring = true;
    std::map<QString, QString> keyring;
    bool holdKeyring = false;
    int keyringReads = 0, keyringWrites = 0;
    std::deque<QString> passwordAnswers;  // typed passwords; none left is Cancel
    std::vector<QString> passwordPrompts;

    QString PasswordBox(const QString& prompt, const QString&) override
    {
        passwordPrompts.push_back(prompt);
        return take(passwordAnswers, QString());
    }
    void KeyringRead(const QString& key, QObject* context, KeyringAnswer done) override
    {
        ++keyringReads;
        answerKeyring(context, [this, key, done = std::move(done)] {
            const auto found = keyring.find(key);
            done(!hasKeyring || found == keyring.end() ? std::nullopt : std::optional<QString>(found->second));
        });
    }
    void KeyringWrite(const QString& key, const QString& password, QObject* context, KeyringWritten done) override
    {
        ++keyringWrites;
        answerKeyring(context, [this, key, password, done = std::move(done)] {
            if (hasKeyring)
                keyring[key] = password;
            done(hasKeyring);
        });
    }
    // The held answers, in the order asked; how many there were.
    std::size_t ReleaseKeyring()
    {
        std::vector<std::function<void()>> held;
        held.swap(heldKeyring_);
        for (const auto& answer : held)
            answer();
        return held.size();
    }
    std::size_t HeldKeyringAnswers() const { return heldKeyring_.size(); }

protected:
    MsgButton showMessage(const QString& text, const MsgLook& look, const QString& title) override
    {
        boxes.push_back({text, look, title});
        // An empty queue presses the default button, as Enter would.
        return take(msgAnswers, look.defaultButton);
    }

private:
    void answerKeyring(QObject* context, std::function<void()> answer)
    {
        // Like the real keyring's, an answer is dropped once the one who asked is gone.
        auto guarded = [guard = QPointer<QObject>(context), hasContext = context != nullptr,
                        answer = std::move(answer)] {
            if (!hasContext || guard)
                answer();
        };
        if (holdKeyring)
            heldKeyring_.push_back(std::move(guarded));
        else
            guarded();
    }

    std::vector<std::function<void()>> heldKeyring_;

    template <typename T>
    static T take(std::deque<T>& queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }

    static bool fileDialog(CommonDialog& dialog, std::vector<CommonDialog>& shown,
                           std::deque<QString>& answers)
    {
        shown.push_back(dialog);
        const QString path = take(answers, QString());
        if (path.isEmpty())
            return false;
        dialog.FileName = path;
        return true;
    }
};

}  // namespace kestrune::test
