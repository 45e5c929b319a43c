#include "app/commands/databasepassword.h"

#include <QMetaObject>
#include <QPointer>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "app/platform/platform.h"

namespace kestrune {
namespace {

QString Prompt(const std::string& uri)
{
    return QStringLiteral("Password of the database %1:").arg(QString::fromStdString(uri));
}

const QString kTitle = QStringLiteral("Database Password");

void Keep(Platform& platform, QObject* context, const std::string& uri, const QString& password)
{
    platform.KeyringWrite(DatabaseKeyringKey(uri), password, context, [](bool) {});
}

}  // namespace

QString DatabaseKeyringKey(const std::string& uri)
{
    return QStringLiteral("kestrune database ") + QString::fromStdString(uri);
}

PasswordSource WorkerDatabasePassword(Platform& platform, QObject* context, bool quiet)
{
    // What this run was given, by database: asked once a run (an empty one: declined).
    auto given = std::make_shared<std::map<std::string, std::string>>();
    QPointer<QObject> window(context);
    return [&platform, window, quiet, given](const std::string& uri, bool refused) -> std::optional<std::string> {
        if (!refused) {
            if (const auto it = given->find(uri); it != given->end())
                return it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
            auto answer = std::make_shared<std::promise<std::optional<QString>>>();
            std::future<std::optional<QString>> kept = answer->get_future();
            const bool asked = window && QMetaObject::invokeMethod(
                                             window.data(),
                                             [&platform, window, uri, answer] {
                                                 platform.KeyringRead(DatabaseKeyringKey(uri), window.data(),
                                                                      [answer](const std::optional<QString>& p) {
                                                                          answer->set_value(p);
                                                                      });
                                             },
                                             Qt::QueuedConnection);
            try {
                if (asked && kept.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
                    if (const std::optional<QString> p = kept.get(); p && !p->isEmpty())
                        return (*given)[uri] = p->toStdString();
                }
            } catch (const std::future_error&) {
                // The window went away before the keyring answered.
            }
        }
        if (quiet || !window) {
            (*given)[uri] = std::string();
            return std::nullopt;
        }
        QString typed;
        QMetaObject::invokeMethod(
            window.data(),
            [&platform, &typed, window, uri] {
                typed = platform.PasswordBox(Prompt(uri), kTitle);
                if (!typed.isEmpty())
                    Keep(platform, window.data(), uri, typed);
            },
            Qt::BlockingQueuedConnection);
        (*given)[uri] = typed.toStdString();
        return typed.isEmpty() ? std::nullopt : std::optional<std::string>(typed.toStdString());
    };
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
