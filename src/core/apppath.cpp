#include "core/apppath.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestrune {

std::string WithTrailingSlash(std::string_view folder)
{
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

std::string ProgramFolder()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t len = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (len < 0)
            return "./";
        if (static_cast<std::size_t>(len) < buf.size()) {
            std::string exe(buf.data(), static_cast<std::size_t>(len));
            const auto slash = exe.rfind('/');
            return WithTrailingSlash(slash == std::string::npos ? "." : exe.substr(0, slash));
        }
        buf.resize(buf.size() * 2);
    }
}

std::string UserDataFolder()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.local/share";
    }
    return WithTrailingSlash(base) + std::string(kProgramBaseName) + "/";
}

namespace {

void MakeFolders(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

}  // namespace

std::string ResolveAppPath()
{
    if (const char* home = std::getenv("KESTRUNE_HOME"); home && *home)
        return WithTrailingSlash(home);
    std::string folder = ProgramFolder();
    if (::access(folder.c_str(), W_OK) == 0)
        return folder;
    // An installed copy: settings and exports must not be lost to a read-only folder.
    folder = UserDataFolder();
    MakeFolders(folder);
    return folder;
}

std::string IniFileFor(std::string_view appPath)
{
    return std::string(appPath) + std::string(kProgramBaseName) + ".ini";
}

std::string HelpFileFor(std::string_view appPath)
{
    return std::string(appPath) + std::string(kProgramBaseName) + ".hlp";
}

std::string FindHelpFile(std::string_view programFolder)
{
    const std::string beside = HelpFileFor(programFolder);
    const std::string installed = std::string(programFolder) + "../share/kestrune/" +
                                  std::string(kProgramBaseName) + ".hlp";
    if (::access(beside.c_str(), R_OK) != 0 && ::access(installed.c_str(), R_OK) == 0)
        return installed;
    return beside;
}

}  // namespace kestrune
