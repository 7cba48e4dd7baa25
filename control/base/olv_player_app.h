// The module object of the player control: what all controls of the process
// share. It holds the settings folder (local application-data folder +
// "/OlvPlayerV4", so $XDG_DATA_HOME moves it), the module folder (where
// "language.ini" lies), the settings (CSysParam) with their saver, the
// thread that makes folders, the background brush and the log writer.
//
// No caller waits for the recording and snapshot folders, which may lie on a
// share that does not answer, nor for a save: a thread of the module makes
// the folders (MakeFolder), another saves the settings (SaveSettings).
//
// The module is started and ended by explicit calls (the control's module
// start-up calls InitInstance once, its shut-down ExitInstance): nothing is
// done by static constructors or at process exit.
//
// Threading: InitInstance and ExitInstance run on the thread that loads and
// unloads the control; everything else may be called from any thread,
// also before InitInstance (the log then goes to the debugger output).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "control/base/file_work.h"
#include "control/base/settings_saver.h"
#include "control/base/sys_param.h"
#include "platform/gdi/objects.h"

class COlvPlayerV4App {
public:
    static constexpr const char* kVersion = "v2.5.2.4";
    static constexpr size_t kMaxWaitingFolders = 8;
    static constexpr uint32_t kFoldersEndWaitMs = 1000;
    static constexpr platform::gdi::Color kBackgroundColor = platform::gdi::Rgb(72, 72, 72);

    // The one module object; it is never destroyed.
    static COlvPlayerV4App& Instance();

    // Creates the settings folder, loads "OlvPlayerV4.ini" and has the
    // folders it names made ("capture" and "record" in the settings folder
    // by default). An empty module_folder takes the folder of the library
    // that contains this code.
    bool InitInstance(const std::string& module_folder = {});
    // Saves the settings, waiting for the save and for the folders being
    // made up to their bounds (SettingsSaver::kEndWaitMs, kFoldersEndWaitMs).
    void ExitInstance();

    // Saves the settings from the saver's thread; returns at once.
    void SaveSettings() { saver_.Request(); }
    // Makes the folder and those along its path from a thread of the module;
    // returns at once. Nothing is made while kMaxWaitingFolders wait already
    // (the recordings and snapshots make their folders where missing).
    void MakeFolder(const std::string& folder);

    // One log line "[YYYY-MM-DD hh:mm:ss.mmm]OlvPlayerV4--<message>\r\n", appended
    // to "OlvPlayerV4.log" in the settings folder when the log setting is on,
    // else written to the debugger output. A message too long for the line's
    // 1024 bytes is cut at a character boundary.
    static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // "YYYY-MM-DD hh:mm:ss" of the build of this module.
    static std::string GetBuildTime();

    std::string SettingsFolder() const;
    std::string ModuleFolder() const;
    CSysParam& Settings() { return settings_; }
    const platform::gdi::Brush& BackgroundBrush() const { return background_brush_; }

private:
    COlvPlayerV4App() = default;

    // The log's file, or none while the log goes to the debugger output.
    std::string LogFile() const;

    mutable std::mutex lock_;
    std::string settings_folder_;  // lock_
    std::string module_folder_;    // lock_
    CSysParam settings_;
    SettingsSaver saver_{settings_};
    FileWork folders_{"Folders", kMaxWaitingFolders};
    const platform::gdi::Brush background_brush_ = platform::gdi::Brush::Solid(kBackgroundColor);
};

// The text of the language for an English user-interface text, from section
// "%03d" of "language.ini" in the module folder; the English text itself when
// the file or the key is missing, in which case the key is added to the file
// with the English text as its value. Texts are UTF-8. Thread-safe.
std::string GetLanguageText(int language, std::string_view english);
