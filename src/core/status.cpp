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
    case StatusKind::ShortRead:
        return "the file changed while it was read";
    case StatusKind::Invalid:
        return "cannot be used";
    case StatusKind::Cancelled:
        return "cancelled";
    }
    return {};
}

}  // namespace kestrune
