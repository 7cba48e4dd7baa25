/*
 * Sets up and winds down what the controls of a process share, and looks up translated interface
 * texts. InitInstance settles the default paths, loads the settings over them and hands folder
 * creation to the folders_ thread; ExitInstance saves and then waits for both workers within
 * bounds. The log writer asks LogFile where to write, which depends on the settings and on the
 * folder that InitInstance stores under lock_.
 */
#include "control/base/olv_player_app.h"

#include <cstdarg>
#include <cstdio>

#include "control/base/control_log.h"
#include "control/base/directories.h"
#include "control/base/profile_file.h"
#include "platform/base/paths.h"

namespace {

constexpr size_t kLanguageValueBytes = 1024;

int MonthOf(const char* date) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; ++m) {
        // The names lie three characters apart: "Mar" matches at offset 6, so m is 2 and the month
        // 3.
        if (std::string_view(kMonths + 3 * m, 3) == std::string_view(date, 3)) {
            return m + 1;
        }
    }
    return 0;
}

}  // namespace

COlvPlayerV4App& COlvPlayerV4App::Instance() {
    // The static's initializer runs once, even when several threads make the first call.
    static COlvPlayerV4App* app = [] {
        auto* made = new COlvPlayerV4App;  // no work at process exit
        // The lambda itself calls Instance, so it must not be run before this initializer has
        // returned.
        control_log::SetFileOf([] { return Instance().LogFile(); });
        return made;
    }();
    return *app;
}

bool COlvPlayerV4App::InitInstance(const std::string& module_folder) {
    Log("InitInstance OlvPlayerV4 %s Build Time:%s", kVersion, GetBuildTime().c_str());
    const std::string settings = platform::LocalAppDataFolder() + "/OlvPlayerV4";
    // Made on the calling thread, unlike the folders below, because the ini file read next lies in
    // it.
    CreateDirectories(settings + "/");
    SysSettings defaults = settings_.Get();
    defaults.capture_path = settings + "/capture";
    defaults.record_path = settings + "/record";
    // The default paths go in before Load, so that the paths read back afterwards reflect both
    // them and the file.
    settings_.Set(defaults);
    settings_.SetIniPath(settings + "/OlvPlayerV4.ini");
    settings_.Load();
    const SysSettings loaded = settings_.Get();
    MakeFolder(loaded.capture_path);
    MakeFolder(loaded.record_path);
    // Taken only for storing the two folders: LogFile locks the same mutex through SettingsFolder,
    // so logging while holding it could deadlock.
    std::lock_guard<std::mutex> hold(lock_);
    settings_folder_ = settings;
    // The address of a function in this library tells which loaded module to look up.
    module_folder_ = module_folder.empty()
                         ? platform::ModuleFolder(reinterpret_cast<const void*>(&GetLanguageText))
                         : module_folder;
    return true;
}

void COlvPlayerV4App::ExitInstance() {
    // The save is requested before the saver is ended, so the last settings are included.
    saver_.Request();
    saver_.End();
    // The result is not needed: a thread still stuck after the bound goes on alone with its own
    // queue.
    folders_.End(kFoldersEndWaitMs);
    Log("COlvPlayerV4App::ExitInstance())  %#lx ", reinterpret_cast<unsigned long>(this));
}

void COlvPlayerV4App::MakeFolder(const std::string& folder) {
    folders_.Post([folder] { CreateDirectories(folder + "/"); });
}

void COlvPlayerV4App::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    control_log::WriteV(format, args);
    va_end(args);
}

std::string COlvPlayerV4App::GetBuildTime() {
    static const char kDate[] = __DATE__;  // "Mmm dd yyyy"
    static const char kTime[] = __TIME__;  // "hh:mm:ss"
    const int month = MonthOf(kDate);
    // __DATE__ pads a one-digit day with a space, so "Mar  5 2024" needs a '0' here to give
    // "2024-03-05".
    const char day_tens = kDate[4] == ' ' ? '0' : kDate[4];
    char text[32];
    std::snprintf(text, sizeof text, "%c%c%c%c-%c%c-%c%c %c%c:%c%c:%c%c", kDate[7], kDate[8],
                  kDate[9], kDate[10], '0' + month / 10, '0' + month % 10, day_tens, kDate[5],
                  kTime[0], kTime[1], kTime[3], kTime[4], kTime[6], kTime[7]);
    return text;
}

std::string COlvPlayerV4App::SettingsFolder() const {
    std::lock_guard<std::mutex> hold(lock_);
    return settings_folder_;
}

std::string COlvPlayerV4App::ModuleFolder() const {
    std::lock_guard<std::mutex> hold(lock_);
    return module_folder_;
}

std::string COlvPlayerV4App::LogFile() const {
    const std::string folder = SettingsFolder();
    // The folder is empty until InitInstance stores it, so earlier lines get no file even with the
    // setting on.
    if (!settings_.LogToFile() || folder.empty()) {
        return {};
    }
    return folder + "/OlvPlayerV4.log";
}

std::string GetLanguageText(int language, std::string_view english) {
    char section[16];
    // Padded to three digits: language 7 reads section "007".
    std::snprintf(section, sizeof section, "%03d", language);
    const std::string folder = COlvPlayerV4App::Instance().ModuleFolder();
    if (folder.empty()) {
        return std::string(english);  // before the module started: no file to look in
    }
    const std::string file = folder + "/language.ini";
    if (auto text = profile::ReadString(file, section, english)) {
        // Limits the text to 1023 bytes without splitting a UTF-8 character.
        return std::string(control_log::CutAtCharacter(*text, kLanguageValueBytes - 1));
    }
    // The English text is both key and value, so a translator finds the entry in place and later
    // lookups read it from the file.
    profile::WriteString(file, section, english, english);
    return std::string(english);
}
