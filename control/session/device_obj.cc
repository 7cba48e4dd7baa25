/*
 * Runs one device login and what hangs on it: previews, replay, talk, upgrades and configuration,
 * with data and events fanned out to the consumers. The library calls for login, preview and
 * upgrade are made with state_lock_ released; logging_in_, a slot's busy and upgrade_starting_
 * reserve the work meanwhile, and state_changed_ wakes the waiting threads. CloseAll raises
 * closings_, so a start that finds another count after its library call gives up its new handle
 * itself. Handles are moved out of the members under the lock and ended after it, so that two
 * threads never end the same one.
 */
#include "control/session/device_obj.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/session/update_package.h"
#include "platform/base/paths.h"

namespace {

constexpr int kMediaInfoValue = 1000;
constexpr uint8_t kMirrorCountsBackwards = 182;  // byte of the device record

// The user pointer is the session that StartPreview put into the preview record, so data finds its
// session without a lookup by handle.
int PreviewDataCallback(OLVNET_HANDLE, uint32_t channel, uint32_t stream, const uint8_t* data,
                        int32_t length, void* user) {
    if (user) {
        static_cast<CDeviceObj*>(user)->DispatchStreamData(static_cast<int>(channel),
                                                           static_cast<int>(stream), data, length);
    }
    return 0;
}

int ReplayDataCallback(OLVNET_HANDLE, int32_t kind, const uint8_t* data, int32_t length, void* user,
                       int32_t value) {
    if (user) {
        static_cast<CDeviceObj*>(user)->Replay().DispatchReplayData(kind, data, length, value);
    }
    return 0;
}

bool ValidChannel(int channel) {
    return channel == CDeviceObj::kSpecialChannel ||
           (channel >= 0 && channel < CDeviceObj::kChannels);
}

bool ValidStream(int stream) {
    return stream >= 0 && stream < CChannelObj::kStreams;
}

// Removes the file named (when one is) and forgets its name.
void RemoveFile(std::string* path) {
    if (!path->empty()) {
        std::remove(path->c_str());
        path->clear();
    }
}

// A fresh, empty package file of its own in the folder; empty when none can be made.
std::string MakePackagePath(const std::string& folder) {
    // mkstemps replaces the six X's in place; the 4 passed to it is the length of ".dev", which
    // has to stay as it is.
    std::string pattern =
        (folder.empty() ? platform::TempFolder() : folder) + "/upgrade-XXXXXX.dev";
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) {
        return {};
    }
    // Only the name is needed. The empty file stays on disk, which keeps the name taken until the
    // package is written.
    close(fd);
    return pattern;
}

}  // namespace

CDeviceObj::CDeviceObj(const CDeviceBaseInfo& info) {
    SetBaseInfo(info);
}

CDeviceObj::~CDeviceObj() {
    CloseAll();  // stops the readers before the consumers go
}

void CDeviceObj::SetBaseInfo(const CDeviceBaseInfo& info) {
    std::lock_guard<std::mutex> hold(info_lock_);
    // Starting from a fresh value leaves channel and stream at -1: they describe a control's
    // preview, not the session.
    info_ = CDeviceBaseInfo{};
    info_.address = info.address;
    info_.port = info.port;
    info_.user = info.user;
    info_.password = info.password;
    info_.auth_id = info.auth_id;
}

void CDeviceObj::UpdateAccount(const CDeviceBaseInfo& info) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(info_lock_);
        changed = info_.user != info.user || info_.password != info.password;
    }
    // CloseAll runs between two holds of info_lock_, so BaseInfo and OnLoginConnected, which take
    // the same lock, are not held up while it stops readers and logs out. An unchanged account
    // keeps its login.
    if (changed) {
        CloseAll();
    }
    std::lock_guard<std::mutex> hold(info_lock_);
    info_.user = info.user;
    info_.password = info.password;
}

CDeviceBaseInfo CDeviceObj::BaseInfo() const {
    std::lock_guard<std::mutex> hold(info_lock_);
    return info_;
}

std::string CDeviceObj::GetAddress() const {
    std::lock_guard<std::mutex> hold(info_lock_);
    return info_.address;
}

void CDeviceObj::AddConsumer(CConsumer* consumer) {
    consumers_.Add(consumer);
}

void CDeviceObj::RemoveConsumer(CConsumer* consumer) {
    consumers_.Remove(consumer);
}

void CDeviceObj::PostToConsumers(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    consumers_.PostAll(message, wparam, lparam);
}

// One thread logs in while the others wait and share its result. logins_ended_ is a count rather
// than a flag, so a waiter that wakes late still sees that the attempt it waited for is over, even
// when another has begun.
int CDeviceObj::Login() {
    std::unique_lock<std::mutex> hold(state_lock_);
    for (;;) {
        if (login_.load()) {
            return 0;
        }
        if (!logging_in_) {
            break;
        }
        const uint64_t ended = logins_ended_;
        state_changed_.wait(hold, [&] { return logins_ended_ != ended; });
        if (!last_login_voided_) {
            return last_login_result_;
        }
        // The session closed while it logged in (another account, for one): anew.
    }
    logging_in_ = true;
    const uint64_t closings = closings_;
    // Released for the call, so that CloseAll need not wait for a slow login and can void it
    // through closings_.
    hold.unlock();
    const CDeviceBaseInfo info = BaseInfo();
    OLVNET_HANDLE login = nullptr;
    const int result = OLVNET_Login_Plain(info.address.c_str(), info.port, info.user.c_str(),
                                          info.password.c_str(), 0, this, &login);
    hold.lock();
    // If closings_ was 3 before the call and is 4 now, CloseAll ran in between and found no login
    // to take, so this one must not be stored.
    last_login_voided_ = closings != closings_;
    if (result == 0 && !last_login_voided_) {
        // The exchange empties the local handle; what is still in it further down was not stored
        // and is logged out there.
        login_ = std::exchange(login, nullptr);
    }
    logging_in_ = false;
    ++logins_ended_;
    last_login_result_ = result;
    state_changed_.notify_all();
    hold.unlock();
    if (login) {
        OLVNET_Logout(login);  // the session was closed while it logged in
    }
    if (result != 0) {
        // Posted by the thread that made the attempt and not by those that shared its result, so a
        // failed attempt is reported once.
        PostToConsumers(WM_SESSION_EVENT, CTRL_EVENT_LOGIN_STATUS, result);
    }
    return result;
}

OLVNET_HANDLE CDeviceObj::LoginHandle() const {
    return login_.load();
}

int CDeviceObj::CloseAll() {
    talk_.Stop();
    replay_.CloseReplay();  // the readers stop before the connection closes
    replay_owner_ = nullptr;
    std::vector<std::pair<CStreamObj*, OLVNET_HANDLE>> previews;
    OLVNET_HANDLE login = nullptr;
    TakenUpgrades upgrades;
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        // Raised in the same hold that takes the handles: a start that stored its handle earlier
        // has it taken here, and one that ends later sees the new count.
        ++closings_;
        previews = TakePreviews();
        login = login_.exchange(nullptr);
        // An upgrade being started is its start's to end.
        upgrades = TakeUpgrades(!upgrade_starting_);
    }
    // StopTaken takes state_lock_ itself and a std::mutex is not recursive, so this loop must stay
    // outside the hold. The previews stop before the login they run on is logged out.
    for (const auto& [slot, handle] : previews) {
        StopTaken(slot, handle);
    }
    if (login) {
        OLVNET_Logout(login);
    }
    EndUpgrades(&upgrades);
    std::lock_guard<std::mutex> hold(calibration_lock_);
    // An empty cache makes GetCalibration ask the device again after the next login.
    calibration_.clear();
    return 0;
}

// Needs state_lock_ held. Each slot taken stays busy until StopTaken frees it, so StartPreview
// cannot open a new preview in it while the old one is being stopped. The user counts are left as
// they are.
std::vector<std::pair<CStreamObj*, OLVNET_HANDLE>> CDeviceObj::TakePreviews() {
    std::vector<std::pair<CStreamObj*, OLVNET_HANDLE>> taken;
    const auto take = [&](CChannelObj& channel) {
        for (CStreamObj& slot : channel.streams) {
            if (slot.handle) {
                taken.emplace_back(&slot, std::exchange(slot.handle, nullptr));
                slot.busy = true;
            }
        }
    };
    for (CChannelObj& channel : channels_) {
        take(channel);
    }
    take(special_channel_);
    return taken;
}

// Call it without state_lock_, for a slot that is marked busy. The slot is freed only after the
// library call has returned.
void CDeviceObj::StopTaken(CStreamObj* slot, OLVNET_HANDLE handle) {
    OLVNET_StopPreview(handle);
    std::lock_guard<std::mutex> hold(state_lock_);
    slot->busy = false;
    state_changed_.notify_all();
}

// Indexes the arrays without a check, so channel and stream must have passed ValidChannel and
// ValidStream.
CStreamObj* CDeviceObj::Slot(int channel, int stream) {
    CChannelObj& owner = channel == kSpecialChannel ? special_channel_ : channels_[channel];
    return &owner.streams[stream];
}

int CDeviceObj::StartPreview(int channel, int stream) {
    if (!ValidChannel(channel)) {
        return -1;
    }
    if (!ValidStream(stream)) {
        return -2;
    }
    CStreamObj* slot = Slot(channel, stream);
    const uint8_t option_b = channel == kSpecialChannel ? 0 : 1;
    std::unique_lock<std::mutex> hold(state_lock_);
    // Counted before the wait and before the login is checked, so a user counts even when no
    // preview starts, and the matching StopPreview takes the count back.
    slot->users.Increment();
    state_changed_.wait(hold, [&] { return !slot->busy; });  // one preview a slot
    if (const OLVNET_HANDLE running = slot->handle) {
        hold.unlock();
        // A second user shares the running preview; the call passes the same three option values
        // that a new preview gets below.
        OLVNET_ControlPreview(running, 0, option_b, 1);
        return 0;
    }
    const OLVNET_HANDLE login = login_.load();
    if (!login) {
        return 0;
    }
    slot->busy = true;
    const uint64_t closings = closings_;
    hold.unlock();
    NetPreviewInfo info{};
    info.channel = static_cast<uint16_t>(channel);
    info.stream = static_cast<uint8_t>(stream);
    info.option_a = 0;
    info.option_b = option_b;
    info.option_c = 1;
    info.version = 1;
    info.callback = &PreviewDataCallback;
    info.user = this;
    OLVNET_HANDLE handle = nullptr;
    OLVNET_StartPreviewEx(login, &info, &handle);  // the library retries a failed start
    hold.lock();
    // If the only user calls StopPreview during the library call, it lowers the count to 0 but
    // finds no handle to take, so the new preview is stopped here. The slot is still busy, as
    // StopTaken expects.
    if (handle && (closings != closings_ || slot->users.Value() < 1)) {
        hold.unlock();
        StopTaken(slot, handle);  // closed, or left by its users, meanwhile
        return 0;
    }
    // After a failed start this stores null, which leaves the slot free for a later StartPreview
    // to try again.
    slot->handle = handle;
    slot->busy = false;
    state_changed_.notify_all();
    return 0;
}

int CDeviceObj::StopPreview(int channel, int stream) {
    // Two negative numbers close the replay. No preview slot is touched then, since a negative
    // stream does not pass the checks below.
    if (channel < 0 && stream < 0) {
        replay_.CloseReplay();
    }
    if (!ValidChannel(channel)) {
        return -1;
    }
    if (!ValidStream(stream)) {
        return -2;
    }
    CStreamObj* slot = Slot(channel, stream);
    OLVNET_HANDLE handle = nullptr;
    {
        // A start in progress sees the count when it ends.
        std::lock_guard<std::mutex> hold(state_lock_);
        // Only the stop that brings the count below 1 takes the handle; earlier ones leave the
        // preview running for the other users. Taking it and setting busy in one hold keeps a new
        // start waiting until the old preview has ended.
        if (slot->users.Decrement() < 1 && slot->handle) {
            handle = std::exchange(slot->handle, nullptr);
            slot->busy = true;
        }
    }
    if (handle) {
        StopTaken(slot, handle);
    }
    return 0;
}

int CDeviceObj::DispatchStreamData(int channel, int stream, const uint8_t* data, int length) {
    // Read once, so that every consumer gets the same count with this data. The consumers run
    // under the consumer lock, so a slow one delays the others and anyone adding or removing a
    // consumer.
    const int channel_count = channel_count_;
    consumers_.ForEach(
        [&](CConsumer& c) { c.OnStreamData(channel, stream, data, length, channel_count, 0); });
    return 0;
}

int CDeviceObj::GetMediaInfo(int channel, int stream, MediaInfo* info) {
    if (!ValidChannel(channel)) {
        return -1;
    }
    if (!ValidStream(stream)) {
        return -2;
    }
    const OLVNET_HANDLE login = LoginHandle();
    uint8_t config[kVideoConfigSize] = {};
    int32_t length = sizeof config;
    // The configuration of the requested channel; the special channel has none of its own.
    const uint32_t config_channel = channel == kSpecialChannel ? 0 : static_cast<uint32_t>(channel);
    if (OLVNET_GetServerConfig(login, kConfigVideo, config, &length, config_channel) != 0) {
        return -1;
    }
    const VideoStreamFormat format = ReadVideoStreamFormat(config, stream);
    info->width = format.width;
    info->height = format.height;
    info->frame_rate = format.frame_rate;
    std::vector<uint8_t> answer(kMediaInfoAnswerSize);
    length = static_cast<int32_t>(answer.size());
    if (OLVNET_GetVideoMediaInfo(login, channel, stream, answer.data(), &length, kMediaInfoValue) !=
            0 ||
        length < 0) {
        return -2;
    }
    // The reported length is capped at the buffer size, because ReadMediaBlocks takes it as the
    // number of readable bytes. Its -3 and -4 are passed on, beside -1 for a bad channel or failed
    // configuration and -2 for a bad stream or failed query.
    return ReadMediaBlocks(answer.data(), std::min(static_cast<size_t>(length), answer.size()),
                           info);
}

// Answers the mirror value, 0 or more, and writes the rotation through the pointer; when it
// answers -1, the rotation is left untouched.
int CDeviceObj::GetImageTransform(int channel, int* rotation) {
    const OLVNET_HANDLE login = LoginHandle();
    if (!login) {
        return -1;
    }
    uint8_t config[kVideoConfigSize] = {};
    int32_t length = sizeof config;
    if (OLVNET_GetServerConfig(login, kConfigVideo, config, &length,
                               static_cast<uint32_t>(channel)) != 0) {
        return -1;
    }
    *rotation = config[5];
    int mirror = config[6];
    const NetDeviceInfo device = DeviceInfo();
    // Where the device counts backwards, 1 becomes 2 and 3 becomes 0. Values above 3 are left
    // alone, as the subtraction would make them negative and 4 would look like the error -1.
    if (reinterpret_cast<const uint8_t*>(&device)[kMirrorCountsBackwards] != 0 && mirror <= 3) {
        mirror = 3 - mirror;
    }
    return mirror;
}

// The device is asked once and the cache serves later calls. The lock is held through the query,
// so a second caller waits and then finds the first one's data. An empty or failed answer is not
// kept, and the next call asks again.
std::vector<uint8_t> CDeviceObj::GetCalibration() {
    std::lock_guard<std::mutex> hold(calibration_lock_);
    if (calibration_.empty()) {
        uint8_t* buffer = nullptr;
        int32_t length = 0;
        const int result = OLVNET_GetCalibration(LoginHandle(), &buffer, &length);
        COlvPlayerV4App::Log("GetBinData OLVNET_GetCalibration m_nBinLen=%d, ret=%#x", length,
                             static_cast<unsigned>(result));
        if (buffer && length > 0) {
            calibration_.assign(buffer, buffer + length);
        }
        OLVNET_FreeBuffer(buffer);
    }
    return calibration_;
}

int CDeviceObj::PTZControl(int command, int channel, int data1, int data2) {
    const OLVNET_HANDLE login = LoginHandle();
    if (!login) {
        return -1;
    }
    // A command above the limit is answered with 0 and not sent.
    if (command > kMaxPtzCommand) {
        return 0;
    }
    COlvPlayerV4App::Log("PTZControl nCmd=%d", command);
    NetPtzCommand ptz{};
    // Each value travels as one byte, so only 0 to 255 arrive unchanged; 300 would go out as 44.
    ptz.channel = static_cast<uint8_t>(channel);
    ptz.marker = 0xFF;
    ptz.command = static_cast<uint8_t>(command);
    ptz.data1 = static_cast<uint8_t>(data1);
    ptz.data2 = static_cast<uint8_t>(data2);
    return OLVNET_PTZControl(login, &ptz);
}

void CDeviceObj::PostUpdateFailed() {
    PostToConsumers(WM_SESSION_EVENT, CTRL_EVENT_UPDATE_FAILED, -1);
}

int CDeviceObj::StartUpdate(const std::string& image_path, CConsumer* starter) {
    // The empty package name marks the image as the caller's own file, which is not deleted when
    // the upgrade ends.
    return StartUpgrade(image_path, {}, starter);
}

int CDeviceObj::FailUpgradeStart(int result, std::string* package) {
    RemoveFile(package);
    PostUpdateFailed();
    return result;
}

// Takes over the package file: it is deleted when the start fails or the upgrade ends. An earlier
// upgrade is logged out first, then a second login is opened for this one, and OLVNET_Update runs
// on that.
int CDeviceObj::StartUpgrade(const std::string& image_path, std::string package,
                             CConsumer* starter) {
    std::unique_lock<std::mutex> hold(state_lock_);
    state_changed_.wait(hold, [&] { return !upgrade_starting_; });  // one upgrade at a time
    const OLVNET_HANDLE login = login_.load();
    if (!login) {
        hold.unlock();
        return FailUpgradeStart(-1, &package);
    }
    // Until this is cleared, other starts and StopUpdate wait, and CloseAll leaves the running
    // upgrade to this thread.
    upgrade_starting_ = true;
    const uint64_t closings = closings_;
    TakenUpgrades replaced = TakeUpgrades(true);
    if (replaced.running.login) {
        // Kept until its logout is over, so that OnUpgradeEvent can still tell its late events
        // from those of the new upgrade.
        replaced_upgrades_.push_back(replaced.running);
    }
    hold.unlock();
    EndReplaced(&replaced);
    OLVNET_HANDLE upgrade = nullptr;
    int result = LoginForUpgrade(login, &upgrade);
    hold.lock();
    if (result == 0 && closings != closings_) {
        result = -1;  // the session closed meanwhile: it has no login now
    }
    if (result != 0) {
        upgrade_starting_ = false;
        state_changed_.notify_all();
        hold.unlock();
        if (upgrade) {
            OLVNET_Logout(upgrade);
        }
        return FailUpgradeStart(result, &package);
    }
    // Its events may come before OLVNET_Update returns.
    upgrade_ = {upgrade, starter};
    package_path_ = std::move(package);
    hold.unlock();
    COlvPlayerV4App::Log("StartUpdate() file=%s ", image_path.c_str());
    result = OLVNET_Update(upgrade, image_path.c_str(), this);
    hold.lock();
    upgrade_starting_ = false;
    state_changed_.notify_all();
    TakenUpgrades ended;
    if (closings != closings_) {
        // CloseAll did not touch upgrade_ while the start was in progress, so it is ended here. If
        // the end event came first, the login has moved to ended_upgrade_, which is taken as well.
        ended = TakeUpgrades(true);  // the session closed meanwhile
    } else if (result != 0 && upgrade_.login == upgrade) {
        // Only the package is taken. The login stays in upgrade_ until StopUpdate, CloseAll or the
        // next start takes it.
        ended.package = std::exchange(package_path_, {});  // no event comes: the package goes now
    }
    hold.unlock();
    EndUpgrades(&ended);
    return result;
}

void CDeviceObj::EndReplaced(TakenUpgrades* replaced) {
    const OLVNET_HANDLE login = replaced->running.login;
    EndUpgrades(replaced);
    std::lock_guard<std::mutex> hold(state_lock_);
    // The entry goes only after the logout, since the old login's events need its starter until
    // then. Without a running upgrade the login is null and matches nothing, as only real logins
    // are listed.
    std::erase_if(replaced_upgrades_, [&](const UpgradeLogin& u) { return u.login == login; });
}

// Asks for the upgrade port over the session's login, then logs in there with the same account.
// Answers -2 when the port cannot be read and -3 when the second login fails; the two logins are
// logged out separately.
int CDeviceObj::LoginForUpgrade(OLVNET_HANDLE login, OLVNET_HANDLE* upgrade) {
    const CDeviceBaseInfo info = BaseInfo();
    uint8_t config[kUpgradePortConfigSize] = {};
    int32_t length = sizeof config;
    if (OLVNET_GetServerConfig(login, kConfigUpgradePort, config, &length, 0) != 0) {
        return -2;
    }
    if (OLVNET_Login(info.address.c_str(), ReadUpgradePort(config), info.user.c_str(),
                     info.password.c_str(), 0, this, upgrade) != 0) {
        return -3;
    }
    return 0;
}

int CDeviceObj::UpdateFile(const std::string& local_path, const std::string& install_path,
                           CConsumer* starter) {
    const std::string package = MakePackagePath(COlvPlayerV4App::Instance().SettingsFolder());
    uint8_t options[kPackageOptionsSize] = {0xFF, 0xFF, 0xFF, 0xFF};
    options[24] = 2;
    OlvPackage* handle = nullptr;
    int result =
        package.empty() ? OLVPKG_ERR_CREATE : OLVPKG_CreateEx(package.c_str(), options, &handle);
    if (result != 0) {
        COlvPlayerV4App::Log("OLVPKG_CreateEx %s error!", package.c_str());
        std::remove(package.c_str());
        return result;
    }
    uint8_t entry[kPackageEntrySize] = {};
    // Each path has a field of 128 bytes. Copying at most 127 into the zeroed entry keeps a final
    // zero, and a longer path is cut.
    std::strncpy(reinterpret_cast<char*>(entry), local_path.c_str(), 127);
    std::strncpy(reinterpret_cast<char*>(entry + 128), install_path.c_str(), 127);
    entry[256] = 1;
    result = OLVPKG_AddFile(handle, entry);
    // Closed whatever OLVPKG_AddFile answered; when both fail, the error of adding is the one
    // returned.
    const int closed = OLVPKG_Close(handle);
    if (result == 0) {
        result = closed;
    }
    if (result != 0) {
        COlvPlayerV4App::Log("OLVPKG_AddFile %s error!", package.c_str());
        std::remove(package.c_str());
        return result;
    }
    // The path is passed twice: as the image to install and as the file to delete afterwards.
    return StartUpgrade(package, package, starter);
}

int CDeviceObj::StopUpdate() {
    std::unique_lock<std::mutex> hold(state_lock_);
    // A start in progress has to finish first, so that its login is stored and can be taken here.
    state_changed_.wait(hold, [&] { return !upgrade_starting_; });
    TakenUpgrades taken = TakeUpgrades(true);
    hold.unlock();
    EndUpgrades(&taken);
    return 0;
}

// Logs out an upgrade whose end event has come; OnUpgradeEnded only sets that login aside. An
// upgrade that still runs is not touched.
void CDeviceObj::ReleaseEndedUpdate() {
    TakenUpgrades taken;
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        taken = TakeUpgrades(false);
    }
    EndUpgrades(&taken);
}

// Needs state_lock_ held. What it answers belongs to the caller, who passes it to EndUpgrades
// after releasing the lock. With running false the package stays too, since it belongs to the
// upgrade in progress.
CDeviceObj::TakenUpgrades CDeviceObj::TakeUpgrades(bool running) {
    TakenUpgrades taken;
    taken.ended = std::exchange(ended_upgrade_, nullptr);
    if (running) {
        taken.running = std::exchange(upgrade_, {});
        taken.package = std::exchange(package_path_, {});
    }
    return taken;
}

void CDeviceObj::EndUpgrades(TakenUpgrades* taken) {
    for (OLVNET_HANDLE login : {taken->ended, taken->running.login}) {
        if (login) {
            OLVNET_Logout(login);
        }
    }
    // Removed after the logout, when the upgrade that used the file is over.
    RemoveFile(&taken->package);
}

int CDeviceObj::GetOsdConfig(uint8_t* destination) {
    uint8_t record[kOsdConfigSize] = {};
    int32_t length = sizeof record;
    const int result = OLVNET_GetServerConfig(LoginHandle(), kConfigOsd, record, &length,
                                              static_cast<uint32_t>(GetOsdChannel()));
    if (result != 0) {
        return result;
    }
    // A negative length counts as 0 and one above 412 as 412. After a shorter answer only the
    // front of the kept record and of the destination, which needs room for 412 bytes, is
    // overwritten.
    const size_t copied = std::min(static_cast<size_t>(std::max(length, 0)), sizeof record);
    std::lock_guard<std::mutex> hold(osd_lock_);
    std::memcpy(osd_record_, record, copied);
    std::memcpy(destination, osd_record_, copied);
    return result;
}

int CDeviceObj::SetOsdConfig(const uint8_t* record) {
    const int channel = GetOsdChannel();
    OLVNET_SetServerConfig(LoginHandle(), kConfigOsd, record, kOsdConfigSize,
                           static_cast<uint32_t>(channel));
    // Built into a local, so the post below can use it after osd_lock_ is released. The record
    // must have all 412 bytes.
    std::string text = BuildOsdText(channel, record);
    {
        std::lock_guard<std::mutex> hold(osd_lock_);
        std::memcpy(osd_record_, record, kOsdConfigSize);
        osd_text_ = text;
    }
    consumers_.PostParcelAll(WM_OSD_CHANGED, 0, text);
    return 0;
}

std::string CDeviceObj::GetOsdText() const {
    std::lock_guard<std::mutex> hold(osd_lock_);
    return osd_text_;
}

int CDeviceObj::StartTalk() {
    return talk_.Start(LoginHandle(), this);
}

int CDeviceObj::StopTalk() {
    talk_.Stop();
    return 0;
}

bool CDeviceObj::IsTalking() const {
    return talk_.IsTalking();
}

int CDeviceObj::OpenReplay(CConsumer* owner) {
    // A null owner keeps the present one.
    if (owner) {
        replay_owner_ = owner;
    }
    return replay_.OpenReplay(LoginHandle(), &ReplayDataCallback, this);
}

// The owner's leaving closes the replay; another consumer's does so only when nobody else is left.
// With A as owner and B listed too, B leaving changes nothing, while A leaving closes it.
void CDeviceObj::LeaveReplay(CConsumer* consumer) {
    CConsumer* owner = replay_owner_;
    const bool owned = owner && owner != consumer && consumers_.Contains(owner);
    // Works whether or not the consumer is still listed: alone on the list gives 1 > 1, false;
    // already removed with one other left gives 1 > 0, true.
    const bool others = consumers_.Count() > (consumers_.Contains(consumer) ? 1 : 0);
    if (owner != consumer && (owned || others)) {
        return;
    }
    // Clears the owner only if it is still the one read above; an owner that OpenReplay stored
    // meanwhile stays.
    replay_owner_.compare_exchange_strong(owner, nullptr);
    replay_.CloseReplay();
}

NetDeviceInfo CDeviceObj::DeviceInfo() const {
    std::lock_guard<std::mutex> hold(info_lock_);
    return device_;
}

void CDeviceObj::OnLoginConnected(OLVNET_HANDLE login) {
    NetDeviceInfo device{};
    // The library is asked without info_lock_, and on failure the previous device record is kept.
    if (OLVNET_GetDeviceInfo(login, &device) != 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(info_lock_);
    device_ = device;
    // Kept apart from the record so that DispatchStreamData can read it without taking info_lock_
    // for each piece of data.
    channel_count_ = reinterpret_cast<const uint8_t*>(&device_)[172];
}

void CDeviceObj::OnUpgradeEvent(const NetUpgradeEvent& record) {
    CConsumer* starter = nullptr;
    {
        std::lock_guard<std::mutex> hold(state_lock_);
        const auto replaced =
            std::find_if(replaced_upgrades_.begin(), replaced_upgrades_.end(),
                         [&](const UpgradeLogin& u) { return u.login == record.session; });
        if (replaced != replaced_upgrades_.end()) {
            starter = replaced->starter;
        } else if (record.status != 1 && record.status != 2) {
            // Any status but 1 and 2 ends the upgrade. This happens before the event is posted, so
            // a consumer that answers it with ReleaseEndedUpdate finds the login already set
            // aside.
            OnUpgradeEnded(record.session);
        }
    }
    // A replaced upgrade's events must not end the one that runs now, at
    // its consumers.
    if (starter) {
        consumers_.PostParcelTo(starter, WM_SESSION_EVENT, NETEVENT_UPGRADE, record);
    } else {
        consumers_.PostParcelAll(WM_SESSION_EVENT, NETEVENT_UPGRADE, record);
    }
}

// The login is alive while its event is raised, so it cannot be a later
// upgrade's; the end of an upgrade stopped before changes nothing.
void CDeviceObj::OnUpgradeEnded(OLVNET_HANDLE login) {
    // Without the null check, a null login would match an empty upgrade_. The caller holds
    // state_lock_.
    if (!login || login != upgrade_.login) {
        return;
    }
    // Set aside and not logged out here, because this runs while the login's own event is being
    // raised.
    ended_upgrade_ = std::exchange(upgrade_, {}).login;
    RemoveFile(&package_path_);
}

void CDeviceObj::OnRecordFileEvent(const NetRecordFileEvent* record) {
    // Sent and not posted, because the message carries the record's address: the windows have
    // handled it when SendAll returns, so the record need not outlive this call. The segment event
    // below relies on the same.
    consumers_.SendAll(WM_SESSION_EVENT, NETEVENT_RECORD_FILE, reinterpret_cast<intptr_t>(record));
}

void CDeviceObj::OnRecordSegmentEvent(const NetRecordSegmentEvent* record) {
    consumers_.SendAll(WM_SESSION_EVENT, NETEVENT_RECORD_SEGMENT,
                       reinterpret_cast<intptr_t>(record));
}
