// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/status.h"

#include <cstring>

namespace kestrune {

std::string Status::Text() const
{
    if (!message_.empty())
        return message_;
    switch (kind_) {
    case StatusKind::Ok:
        return {};
    case StatusKind::System:
        return std::strerror(code_);
    case StatusKind::NotRegular:
        return "not a regular file";
    case StatusKind::Changed:
        return "the file changed while it was read";
    case StatusKind::Invalid:
        return "cannot be used";
    case StatusKind::Usage:
        return "wrong usage";
    case StatusKind::NotFound:
        return "not found";
    case StatusKind::Busy:
        return "in use by another program";
    case StatusKind::LoginRefused:
        return "the user name or password was refused";
    case StatusKind::Cancelled:
        return "cancelled";
    }
    return {};
}

}  // namespace kestrune
