// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/apppath.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/fileio.h"
#include "core/profile.h"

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

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // A service or a cron job may run without HOME: the user's own home from the password
    // database, never a folder that other users share.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
        if (error == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (error == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
            return found->pw_dir;
        break;
    }
    // No home at all (a user id without an entry): the system's name for none, as the password
    // database gives system users, so that writing fails and says so rather than falling back on a
    // folder another user could read or plant links in.
    return "/nonexistent";
}

namespace {

// $variable when it holds an absolute path (the XDG rule: a relative one is ignored), else
// fallback under the home folder.
std::string XdgFolder(const char* variable, std::string_view fallback)
{
    std::string base;
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/')
        base = xdg;
    else
        base = WithTrailingSlash(HomeFolder()) + std::string(fallback);
    return WithTrailingSlash(base) + std::string(kProgramBaseName) + "/";
}

}  // namespace

std::string UserDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string UserConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

namespace {

void MakeFolders(const std::string& path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            ::mkdir(path.substr(0, pos).c_str(), 0700);
    }
}

// The configuration file an older installed copy kept beside its export files, taken over into
// ini when ini does not exist yet. Returns the configuration file to use: ini, or old when it
// could be neither moved nor copied (its settings still count).
std::string TakeOverOldIni(const std::string& old, const std::string& ini)
{
    struct stat st {};
    if (::lstat(ini.c_str(), &st) == 0)
        return ini;
    // Only the user's own file: a link (which link() would copy as a link) or another user's file
    // would leave the configuration in someone else's hands.
    if (::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return ini;
    // A link never replaces a file, so two programs starting at once both end up with the one file.
    if (::link(old.c_str(), ini.c_str()) == 0) {
        ::unlink(old.c_str());
        return ini;
    }
    if (errno == EEXIST)
        return ini;
    // Another file system (or one without hard links): a copy, and the old file stays.
    const FileReadResult text = ReadWholeFile(old, std::string::npos, Links::Refuse);
    if (text.ok() && WriteWholeProfile(ini, text.bytes).ok())
        return ini;
    return old;
}

}  // namespace

bool IsBuildTree(std::string_view programFolder)
{
    // The build puts the programs in bin/ of its build folder, which CMake's cache marks; no
    // installed copy has one above its programs.
    const std::string cache = WithTrailingSlash(programFolder) + "../CMakeCache.txt";
    struct stat st {};
    return ::stat(cache.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

AppPaths AppPathsFor(std::string_view programFolder)
{
    if (const char* home = std::getenv("KESTRUNE_HOME"); home && *home) {
        const std::string folder = WithTrailingSlash(home);
        return {folder, IniFileFor(folder)};
    }
    const std::string folder = WithTrailingSlash(programFolder);
    if (IsBuildTree(folder))
        return {folder, IniFileFor(folder)};
    // An installed copy, whoever runs it (root can write to /usr/bin, but files kept there would
    // be shared by every user and outlive the package).
    AppPaths paths{UserDataFolder(), {}};
    const std::string config = UserConfigFolder();
    MakeFolders(paths.appPath);
    MakeFolders(config);
    paths.iniFile = TakeOverOldIni(IniFileFor(paths.appPath), IniFileFor(config));
    return paths;
}

AppPaths ResolveAppPaths()
{
    return AppPathsFor(ProgramFolder());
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
