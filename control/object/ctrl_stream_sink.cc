// The control's consumer slots (above all the stream sink, which filters the
// session's frames down to the control's preview, feeds the live panel,
// evaluates motion metadata and feeds the recorders), local recording and
// snapshots.
#include <filesystem>

#include "control/base/control_messages.h"
#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/object/olv_player_ctrl.h"
#include "control/object/property_text.h"
#include "control/panels/panel_preview.h"
#include "control/record/frame_block.h"
#include "control/record/record_file_name.h"
#include "control/video/overlay_types.h"
#include "platform/base/clock.h"
#include "platform/ui/messaging.h"

namespace {

constexpr size_t kSecondsOffset = 12;
constexpr int kMaxSameSecondFiles = 100;

// "YYYYmmddHHMMSS" of the local time.
std::string TimeText(const platform::LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// The recording's base name, "<folder>/<address>_<time>.<extension>". A
// recording started within the same second as an earlier one gets "_1",
// "_2", ... after the time, so the earlier file is kept.
std::string RecordFileName(const std::string& folder, const std::string& address, bool mp4) {
    const std::string stem =
        folder + "/" + record::FileNameAddress(address) + "_" + TimeText(platform::LocalTimeNow());
    const std::string extension = mp4 ? ".mp4" : ".avi";
    for (int n = 0; n < kMaxSameSecondFiles; ++n) {
        std::string base = stem;
        if (n != 0) {
            base.append("_").append(std::to_string(n));
        }
        base += extension;
        const std::optional<std::u16string> first =
            mp4 ? record::NumberedFileName(Wide(base), u".mp4", u".MP4", 0) : Wide(base);
        const std::optional<std::string> path = first ? record::PathOf(*first) : std::nullopt;
        if (path && !Exists(*path)) {
            return base;
        }
    }
    return stem + extension;
}

}  // namespace

int COlvPlayerV4Ctrl::OnStreamData(int channel, int stream, const uint8_t* frame, int length, int,
                                   int extra) {
    if (stream != stream_) {
        return 1;
    }
    if (channel != channel_ || !frame || length < int(record::kFrameHeaderSize)) {
        return 2;
    }
    CPanelPreview* panel = live_panel_view_;
    if ((frame[2] & 0x7F) < record::kFrameFirstMetadata) {
        if (panel) {
            panel->InputData(channel, stream, frame, length, 0, extra);
        }
        if (recording_) {
            RecordFrame(frame, length, extra);
        }
        return 0;
    }
    if (play_type_ != PLAYER_WND_MD) {
        return 3;
    }
    if (!panel || !panel->main_window()) {
        return 0;
    }
    int32_t total = 0;
    int32_t active = 0;
    if (!panel->main_window()->UpdateMotion(frame, length, &total, &active)) {
        return 3;  // too short to hold the motion values
    }
    if (total > 0) {
        platform::ui::PostMessage(window_, WM_SESSION_EVENT, CTRL_EVENT_MD_INFO,
                                  active * 100 / total);
    }
    platform::ui::PostMessage(window_, WM_SESSION_EVENT, CTRL_EVENT_MD_INFO_EX,
                              intptr_t(uint32_t(total) << 16 | (uint32_t(active) & 0xFFFF)));
    return 0;
}

void COlvPlayerV4Ctrl::RecordFrame(const uint8_t* frame, int length, int extra) {
    if (extra > 0) {
        // The block is the session's receive buffer, which other consumers
        // read too: the time stamp is changed in a copy.
        std::vector<uint8_t> block(frame, frame + length);
        const uint32_t now = uint32_t(std::time(nullptr));
        for (size_t i = 0; i < 4; ++i) {
            block[kSecondsOffset + i] = uint8_t(now >> (8 * i));
        }
        dat_writer_.Write(block.data(), uint32_t(block.size()));
        return;
    }
    DeviceFrameHeader header;
    if (!record::ReadFrameBlock(frame, size_t(length), &header)) {
        return;  // the header announces more payload than the block holds
    }
    const uint8_t* payload = frame + record::kFrameHeaderSize;
    if (mp4_recorder_.IsRunning()) {
        mp4_recorder_.InputFrame(header, payload, header.payload_length);
    } else {
        avi_recorder_.InputFrame(header, payload, header.payload_length);
    }
}

int COlvPlayerV4Ctrl::OnReplayData(int kind, const uint8_t* frame, int length, int percentage) {
    return kind == 1 ? replay_panel_.OnFrame(frame, length, percentage) : -1;
}

int COlvPlayerV4Ctrl::OnDownloadData(int, const uint8_t* frame, int length, int) {
    if (!frame || length == 0) {
        return -1;
    }
    replay_panel_.WriteDownloadFrame(frame, length);
    return 0;
}

int COlvPlayerV4Ctrl::OnReadEnd(int which) {
    replay_panel_.ReadEnded(which);
    return 0;
}

void COlvPlayerV4Ctrl::StopRecorders() {
    mp4_recorder_.Stop();
    avi_recorder_.Stop();
}

int32_t COlvPlayerV4Ctrl::EnableRecord(bool enable) {
    std::shared_ptr<CDeviceObj> session = FindSession();
    if (!session) {
        return -1;
    }
    if (play_type_ != PLAYER_WND_LIVE) {
        return -2;
    }
    const int32_t language = language_;
    std::string message;
    std::string link;
    {
        std::lock_guard<std::mutex> hold(record_lock_);
        recording_ = false;
        StopRecorders();
        if (enable) {
            message = GetLanguageText(language, "Record Path:") + StartRecording(*session);
            recording_ = true;
        } else {
            message = GetLanguageText(language, "Record Success!");
            link = GetLanguageText(language, "Open");
        }
    }
    WithLivePanel([&](CPanelPreview& panel) {
        panel.tip_window()->ShowOperation(message, link, CPageTipWnd::kRecordFolder);
    });
    return 0;
}

std::string COlvPlayerV4Ctrl::StartRecording(CDeviceObj& session) {
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    const bool mp4 = settings.record_format == 0;
    const std::string name = RecordFileName(settings.record_path, ConnectionInfo().address, mp4);
    if (!mp4) {
        avi_recorder_.SetFileName(Wide(name));
        avi_recorder_.Start();
        return name;
    }
    MediaInfo info;
    if (session.GetMediaInfo(channel_, stream_, &info) != 0) {
        info = MediaInfo{};  // the first key frame gives what is missing
    }
    mp4_recorder_.SetMediaInfo(info.width, info.height, info.frame_rate, info.first_block.data(),
                               info.first_block.size(), info.second_block.data(),
                               info.second_block.size());
    mp4_recorder_.SetFileName(Wide(name));
    mp4_recorder_.Start();
    return name;
}

int32_t COlvPlayerV4Ctrl::Snapshot() {
    if (play_type_ == kReplayPlayType) {
        return 0;
    }
    if (!FindSession()) {
        return -1;
    }
    const SysSettings settings = COlvPlayerV4App::Instance().Settings().Get();
    // Whole seconds: the milliseconds are always 000.
    const std::string path = settings.capture_path + "/" +
                             record::FileNameAddress(ConnectionInfo().address) + "_" +
                             TimeText(platform::LocalTimeNow()) + "000" +
                             (settings.capture_format != 0 ? ".jpg" : ".bmp");
    WithLivePanel([&path](CPanelPreview& panel) { panel.Snapshot(path); });
    return 0;
}
