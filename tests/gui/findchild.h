// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a window's controls and actions by name, as the tests press them.

#include <QAction>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace kestrune::test {

// A window's control or action by its object name, as a person finds it by its caption; a name
// that is not there ends the test run with the name.
inline const QObject* AsObject(const QObject& object) { return &object; }
inline const QObject* AsObject(const QObject* object) { return object; }
template <class W>
const QObject* AsObject(const std::unique_ptr<W>& object) { return object.get(); }

template <class T, class W>
T* Child(const W& window, const QString& name)
{
    T* found = AsObject(window)->template findChild<T*>(name);
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

// Object names are ASCII.
template <class T, class W>
T* Child(const W& window, const char* name)
{
    return Child<T>(window, QLatin1String(name));
}

// Triggers an action the way a person would: only when it is enabled. Returns whether it ran.
template <class W>
bool Trigger(const W& window, const QString& name)
{
    QAction* action = Child<QAction>(window, name);
    if (!action->isEnabled())
        return false;
    action->trigger();
    return true;
}
template <class W>
bool Trigger(const W& window, const char* name)
{
    return Trigger(window, QString(QLatin1String(name)));
}

// The numbered actions prefix0, prefix1, ... of a window, in order.
template <class W>
std::vector<QAction*> NumberedActions(const W& window, const char* prefix)
{
    std::vector<QAction*> actions;
    for (int i = 0;; ++i) {
        auto* action = AsObject(window)->template findChild<QAction*>(QLatin1String(prefix) + QString::number(i));
        if (!action)
            return actions;
        actions.push_back(action);
    }
}

}  // namespace kestrune::test
