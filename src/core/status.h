// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an engine call that can fail reports: success, or a failure with its kind, the system's
// error code when a system call failed, a message for people and how serious it is. Callers show
// Text() and branch on kind(), never on the text; only the windows turn severity() into a message
// box's look. A call that also gives a value returns a Result<T>.

#include <string>
#include <utility>

#include "core/severity.h"

namespace kestrune {

enum class StatusKind {
    Ok,
    System,        // a system call failed: code() is its errno
    NotRegular,    // a pipe, device or socket where a regular file was wanted
    Changed,       // the file changed while it was read (fewer bytes than its size, a mailbox that shrank)
    Invalid,       // what was read or asked for cannot be used
    Usage,         // an option or setting given that can never work: the command's usage is wrong
    NotFound,      // what was named (a table, an account) does not exist
    Busy,          // another program holds it (a database locked) beyond the time waited
    LoginRefused,  // a server refused the user name or password
    Cancelled,     // the user stopped it: no failure, nothing to report as one
};

class Status {
public:
    Status() = default;  // success

    // A failed system call; errno 0 means success.
    static Status FromErrno(int code) { return code == 0 ? Status() : Status(StatusKind::System, code, {}); }
    // The same, said in the program's own words.
    static Status FromErrno(int code, std::string message)
    {
        return code == 0 ? Status() : Status(StatusKind::System, code, std::move(message));
    }
    static Status Failure(StatusKind kind, std::string message = {}, Severity severity = Severity::Notice)
    {
        Status status(kind, 0, std::move(message));
        status.severity_ = severity;
        return status;
    }

    static Status Cancel() { return Status(StatusKind::Cancelled, 0, {}); }

    bool ok() const { return kind_ == StatusKind::Ok; }
    bool cancelled() const { return kind_ == StatusKind::Cancelled; }
    bool failed() const { return !ok() && !cancelled(); }  // a failure to say: neither success nor a cancel
    StatusKind kind() const { return kind_; }
    int code() const { return code_; }  // errno, 0 unless kind() is System
    Severity severity() const { return severity_; }
    // The message given, else the system's text for code(), else a short text for the kind.
    std::string Text() const;
    const std::string& message() const { return message_; }  // the message given, if any

private:
    Status(StatusKind kind, int code, std::string message) : kind_(kind), code_(code), message_(std::move(message)) {}

    StatusKind kind_ = StatusKind::Ok;
    int code_ = 0;
    std::string message_;
    Severity severity_ = Severity::Notice;
};

// A value and how getting it went. A failure holds a value too: what there is (often nothing, a
// default T), for callers that go on without it.
template <typename T>
class Result {
public:
    Result() = default;
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
    Result(Status status) : status_(std::move(status)) {}  // NOLINT: a failure
    Result(T value, Status status) : value_(std::move(value)), status_(std::move(status)) {}

    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }

    T& value() & { return value_; }
    const T& value() const& { return value_; }
    T value() && { return std::move(value_); }  // by value: safe on a temporary, as in a range-for
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    T& operator*() & { return value_; }
    const T& operator*() const& { return value_; }

private:
    T value_{};
    Status status_;
};

}  // namespace kestrune
