#include "input/emailfile.h"

#include "core/fileio.h"
#include "input/mailbox.h"

namespace kestrune {
namespace {

EmailFile FromRead(FileReadResult read, const ParseSettings& settings)
{
    EmailFile loaded;
    if (!read.ok()) {
        loaded.status = std::move(read.status);
        return loaded;
    }
    loaded.email = LoadEmailText(std::move(read.bytes), settings.StartField);
    loaded.section = FindResponseSection(loaded.email, settings);
    return loaded;
}

}  // namespace

EmailFile LoadEmail(const std::string& path, const ParseSettings& settings)
{
    return FromRead(ReadWholeFile(path), settings);
}

EmailFile LoadMailboxMessage(const MboxIndex& mailbox, std::size_t index, const ParseSettings& settings)
{
    return FromRead(mailbox.message(index), settings);
}

}  // namespace kestrune
