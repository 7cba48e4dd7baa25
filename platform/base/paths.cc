/*
 * Finds code locations through /proc and the dynamic loader, and user folders through environment
 * variables with fallbacks. Each call looks afresh, so a changed variable takes effect at once; no
 * folder is created here.
 */
#include "platform/base/paths.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// "/usr/bin/app" gives "/usr/bin", "/app" gives "/" and "app" gives an empty string.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::string(value) : fallback;
}

std::string HomeFolder() {
    std::string home = EnvOr("HOME", std::string());
    if (home.empty()) {
        // Without a usable HOME, the user database supplies the folder.
        if (const passwd* pw = getpwuid(getuid())) {
            home = pw->pw_dir;
        }
    }
    return home;
}

}  // namespace

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return std::string();
    }
    path[n] = '\0';
    return FolderOf(path);
}

std::string ModuleFile(const void* address_in_module) {
    Dl_info info;
    if (!dladdr(address_in_module, &info) || !info.dli_fname || !*info.dli_fname) {
        return std::string();
    }
    char resolved[PATH_MAX];
    // The loader may report a relative or linked name; realpath makes it absolute and resolves the
    // links.
    if (!realpath(info.dli_fname, resolved)) {
        return std::string();
    }
    return resolved;
}

std::string ModuleFolder(const void* address_in_module) {
    std::string file = ModuleFile(address_in_module);
    return file.empty() ? file : FolderOf(file);
}

std::string LocalAppDataFolder() {
    return EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share");
}

std::string ConfigFolder() {
    return EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config");
}

std::string RuntimeFolder() {
    // Falls back in two steps: TMPDIR first, then /tmp.
    return EnvOr("XDG_RUNTIME_DIR", TempFolder());
}

std::string TempFolder() {
    return EnvOr("TMPDIR", "/tmp");
}

}  // namespace platform
