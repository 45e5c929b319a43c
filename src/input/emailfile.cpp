#include "input/emailfile.h"

#include "core/fileio.h"
#include "core/text.h"
#include "input/section.h"

namespace kestrune {

LoadedEmail LoadEmail(const std::string& path, std::string_view startField)
{
    LoadedEmail loaded;
    FileReadResult read = ReadWholeFile(path);
    if (!read.ok()) {
        loaded.error = read.error;
        loaded.shortRead = read.shortRead;
        loaded.notRegular = read.notRegular;
        return loaded;
    }
    loaded.text = NormalizeLineBreaks(std::move(read.bytes));
    loaded.sectionStart = FindResponseSection(loaded.text, startField);
    return loaded;
}

}  // namespace kestrune
