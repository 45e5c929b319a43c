#pragma once
// What an engine call that can fail reports: success, or a failure with its kind, the system's
// error code when a system call failed, a message for people and how serious it is. Callers show
// Text(); only the windows turn severity() into a message box's look.

#include <string>

#include "core/severity.h"

namespace kestrune {

enum class StatusKind {
    Ok,
    System,      // a system call failed: code() is its errno
    NotRegular,  // a pipe, device or socket where a regular file was wanted
    ShortRead,   // the file changed while it was read
    Invalid,     // what was read or asked for cannot be used
    Cancelled,   // the user stopped it: no failure, nothing to report as one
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

}  // namespace kestrune
