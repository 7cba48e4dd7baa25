// The control's properties: connection parameters and the process-wide
// settings that any control of the process reads and changes.
#include "control/base/directories.h"
#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/object/olv_player_ctrl.h"
#include "control/object/property_text.h"
#include "control/panels/panel_preview.h"

namespace {

CSysParam& Settings() {
    return COlvPlayerV4App::Instance().Settings();
}

// Stores a folder setting, saves the settings and creates the folder.
void SetFolder(std::u16string_view path, const char* name, std::string SysSettings::*field) {
    // The normalised folder feeds the setting, the log line and the directory, so the three agree.
    const FolderSetting setting = NormaliseFolder(Utf8(path));
    Settings().Change([&](SysSettings& s) { s.*field = setting.folder; });
    // The setting has changed in either case; NormaliseFolder decides through this flag whether it
    // is also saved.
    if (setting.save) {
        Settings().Save();
    }
    COlvPlayerV4App::Log("%s = %s", name, setting.folder.c_str());
    // Without this test an empty folder would be passed on as "/", the root of the file system.
    if (!setting.folder.empty()) {
        CreateDirectories(setting.folder + "/");
    }
}

}  // namespace

std::u16string COlvPlayerV4Ctrl::GetServerIP() const {
    return Wide(ConnectionInfo().address);
}

void COlvPlayerV4Ctrl::SetServerIP(std::u16string_view address) {
    // Normalised before the lock is taken, so that data_lock_ covers just the move into info_.
    std::string normalised = NormaliseAddress(address);
    std::lock_guard<std::mutex> hold(data_lock_);
    info_.address = std::move(normalised);
}

int32_t COlvPlayerV4Ctrl::GetServerPort() const {
    return ConnectionInfo().port;
}

void COlvPlayerV4Ctrl::SetServerPort(int32_t port) {
    std::lock_guard<std::mutex> hold(data_lock_);
    // The cast keeps the low 16 bits: 8000 stays 8000, while 65616 becomes 80 and -1 becomes
    // 65535.
    info_.port = static_cast<uint16_t>(port);
}

std::u16string COlvPlayerV4Ctrl::GetAuth() const {
    // The returned copy is made while the lock is held, so SetAuth cannot replace the text halfway
    // through.
    std::lock_guard<std::mutex> hold(data_lock_);
    return auth_text_;
}

void COlvPlayerV4Ctrl::SetAuth(std::u16string_view auth) {
    Credentials credentials = DecodeAuth(Utf8(auth));
    // The Base64 text and the password stay out of the log.
    COlvPlayerV4App::Log("SetAuth = ******  user=%s, pwd=******", credentials.user.c_str());
    std::lock_guard<std::mutex> hold(data_lock_);
    // The text is kept as given, so GetAuth returns it unchanged. It changes under the same lock
    // as the user and password decoded from it, so code holding the lock cannot see the user of
    // one SetAuth with the password of another.
    auth_text_ = auth;
    info_.user = std::move(credentials.user);
    info_.password = std::move(credentials.password);
}

int32_t COlvPlayerV4Ctrl::GetStreamMode() const {
    return Settings().Get().stream_mode;
}

void COlvPlayerV4Ctrl::SetStreamMode(int32_t mode) {
    Settings().Change([mode](SysSettings& s) { s.stream_mode = mode; });
}

int32_t COlvPlayerV4Ctrl::GetPictureFormat() const {
    return Settings().Get().capture_format;
}

void COlvPlayerV4Ctrl::SetPictureFormat(int32_t format) {
    // LiveMode names its snapshots by this value: 0 gives .bmp, anything else .jpg.
    Settings().Change([format](SysSettings& s) { s.capture_format = format; });
}

std::u16string COlvPlayerV4Ctrl::GetSnapshotPath() const {
    return Wide(Settings().Get().capture_path);
}

void COlvPlayerV4Ctrl::SetSnapshotPath(std::u16string_view path) {
    SetFolder(path, "SetSnapshotPath", &SysSettings::capture_path);
}

std::u16string COlvPlayerV4Ctrl::GetRecPath() const {
    return Wide(Settings().Get().record_path);
}

void COlvPlayerV4Ctrl::SetRecPath(std::u16string_view path) {
    SetFolder(path, "SetRecPath", &SysSettings::record_path);
}

void COlvPlayerV4Ctrl::SetLanguage(int32_t language) {
    language_ = language;
    RunOnWindowThread([this, language] {
        // The live panel may not exist, hence the test; the replay panel is a member object and is
        // told in either case.
        if (live_panel_) {
            live_panel_->SetLanguage(language);
        }
        replay_panel_.SetLanguage(language);
    });
}

void COlvPlayerV4Ctrl::SetAuthId(std::u16string_view auth_id) {
    std::string normalised = NormaliseAddress(auth_id);
    std::lock_guard<std::mutex> hold(data_lock_);
    info_.auth_id = std::move(normalised);
}

std::u16string COlvPlayerV4Ctrl::GetAuthId() const {
    return Wide(ConnectionInfo().auth_id);
}
