#include "input/emailfile.h"

#include "core/fileio.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

EmailFile FromRead(FileReadResult read, std::string_view startField)
{
    EmailFile loaded;
    if (!read.ok()) {
        loaded.error = read.error;
        loaded.shortRead = read.shortRead;
        return loaded;
    }
    loaded.email = LoadEmailText(std::move(read.bytes), startField);
    loaded.sectionStart = FindResponseStart(loaded.email, startField);
    return loaded;
}

}  // namespace

EmailFile LoadEmail(const std::string& path, std::string_view startField)
{
    return FromRead(ReadWholeFile(path), startField);
}

EmailFile LoadMailboxMessage(const MboxIndex& mailbox, std::size_t index, std::string_view startField)
{
    return FromRead(mailbox.message(index), startField);
}

}  // namespace kestrune
