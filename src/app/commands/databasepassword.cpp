// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commands/databasepassword.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "app/mainmodule.h"
#include "app/platform/platform.h"

namespace kestrune {
namespace {

QString Prompt(const std::string& uri)
{
    return QStringLiteral("Password of the database %1:").arg(QString::fromStdString(uri));
}

const QString kTitle = QStringLiteral("Database Password");

// Whether libpq may find the password by itself (PGPASSWORD, or a password file): then nothing is
// asked before a first run; a run that finds none after all has it asked before the next.
bool LibpqHasItsOwn()
{
    if (const char* password = std::getenv("PGPASSWORD"); password && *password)
        return true;
    const char* file = std::getenv("PGPASSFILE");
    const char* home = std::getenv("HOME");
    const std::string path = file && *file ? std::string(file) : home ? std::string(home) + "/.pgpass" : std::string();
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

void Keep(Platform& platform, QObject* context, const std::string& uri, const QString& password)
{
    platform.KeyringWrite(DatabaseKeyringKey(uri), password, context, [](bool) {});
}

}  // namespace

QString DatabaseKeyringKey(const std::string& uri)
{
    return QStringLiteral("kestrune database ") + QString::fromStdString(uri);
}

namespace {

// The passwords of one run, found one database after another: the keyring answers in its own time.
class PasswordFinder : public std::enable_shared_from_this<PasswordFinder> {
public:
    PasswordFinder(Mainmodule& state, Platform& platform, QObject* context, std::vector<std::string> uris, bool quiet,
                   std::function<void(PasswordSource)> done)
        : state_(state), platform_(platform), window_(context), uris_(std::move(uris)), quiet_(quiet),
          done_(std::move(done))
    {
    }

    void Next()
    {
        if (!window_)
            return;
        if (next_ == uris_.size())
            return Done();
        const std::string& uri = uris_[next_];
        if (state_.DatabasePasswordNeeded.count(uri))
            return Answered(std::nullopt);
        auto self = shared_from_this();
        platform_.KeyringRead(DatabaseKeyringKey(uri), window_.data(),
                              [self](const std::optional<QString>& kept) { self->Answered(kept); });
    }

private:
    void Answered(const std::optional<QString>& kept)
    {
        const std::string& uri = uris_[next_++];
        if (kept && !kept->isEmpty()) {
            (*found_)[uri] = kept->toStdString();
        } else if (!quiet_ && window_ && (state_.DatabasePasswordNeeded.count(uri) || !LibpqHasItsOwn())) {
            const QString typed = platform_.PasswordBox(Prompt(uri), kTitle);
            if (!typed.isEmpty()) {
                (*found_)[uri] = typed.toStdString();
                state_.DatabasePasswordNeeded.erase(uri);
                Keep(platform_, window_.data(), uri, typed);
            }
        }
        Next();
    }

    void Done()
    {
        const std::shared_ptr<const std::map<std::string, std::string>> found = found_;
        Mainmodule* state = &state_;  // the program's, for as long as its events run
        done_([found, state](const std::string& uri, bool refused) -> std::optional<std::string> {
            const auto it = found->find(uri);
            if (!refused && it != found->end())
                return it->second;
            // Refused, or none where libpq found none: asked for before the next run. Heard by the
            // window's thread when it next runs its events; the worker goes on.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [state, uri] { state->DatabasePasswordNeeded.insert(uri); },
                Qt::QueuedConnection);
            return std::nullopt;
        });
    }

    Mainmodule& state_;
    Platform& platform_;
    QPointer<QObject> window_;
    const std::vector<std::string> uris_;
    const bool quiet_;
    std::function<void(PasswordSource)> done_;
    std::size_t next_ = 0;
    std::shared_ptr<std::map<std::string, std::string>> found_ = std::make_shared<std::map<std::string, std::string>>();
};

}  // namespace

void FindDatabasePasswords(Mainmodule& state, Platform& platform, QObject* context, const FormSet& forms, bool quiet,
                           std::function<void(PasswordSource)> done)
{
    std::vector<std::string> uris;
    for (const Form& form : forms.forms)
        if (IsPostgresUri(form.database) && std::find(uris.begin(), uris.end(), form.database) == uris.end())
            uris.push_back(form.database);
    std::make_shared<PasswordFinder>(state, platform, context, std::move(uris), quiet, std::move(done))->Next();
}

PasswordSource WindowDatabasePassword(Platform& platform, QObject* context, std::optional<QString> kept)
{
    QPointer<QObject> window(context);
    return [&platform, window, kept](const std::string& uri, bool refused) -> std::optional<std::string> {
        if (kept && !kept->isEmpty() && !refused)
            return kept->toStdString();
        const QString typed = platform.PasswordBox(Prompt(uri), kTitle);
        if (typed.isEmpty())
            return std::nullopt;
        if (window)
            Keep(platform, window.data(), uri, typed);
        return typed.toStdString();
    };
}

}  // namespace kestrune
