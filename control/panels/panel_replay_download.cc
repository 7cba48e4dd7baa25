// The replay panel's downloads: a selected span of the device's recordings
// read by the session's download reader into an MP4 file.
#include <cstdio>

#include "control/base/olv_player_app.h"
#include "control/base/text_convert.h"
#include "control/panels/page_replay_ctrl.h"
#include "control/panels/panel_replay.h"
#include "control/record/record_file_name.h"
#include "control/session/device_obj.h"
#include "netsdk/wire/frame_header.h"

namespace {

// The year is written unpadded and the other fields with two digits, so 7:08:09 on 5 March 2024
// becomes 20240305070809.
void AppendTime(std::string* text, uint32_t seconds) {
    DateParts d = PartsOf(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour,
                  d.minute, d.second);
    *text += buffer;
}

}  // namespace

// Only queues the span; StartNextDownload opens the file and asks the device for the data. A
// negative result means nothing was queued: -1 while the bar is neither idle nor stopped, -2
// during a download, -3 for a zero time, -4 without a session.
int32_t CPanelReplay::AddDownload(uint32_t begin, uint32_t end) {
    int32_t state = control_bar_ ? control_bar_->state : CPageReplayCtrl::kIdle;
    if (state != CPageReplayCtrl::kIdle && state != CPageReplayCtrl::kStopped) {
        Ask("Playing, please stop and try again!");
        return -1;
    }
    if (downloading_) {
        Ask("Downloading, please try again later!");
        return -2;
    }
    if (begin == 0 || end == 0) {
        return -3;
    }
    download_count_ = 1;
    download_index_ = 0;
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return -4;
    }
    // Both ends of the span go into the file name, so different spans from one device get
    // different files.
    std::string times;
    AppendTime(&times, begin);
    times += "_";
    AppendTime(&times, end);
    std::string name = COlvPlayerV4App::Instance().Settings().Get().record_path + "/" +
                       record::FileNameAddress(session->GetAddress()) + "_download_" + times +
                       ".mp4";
    download_list_.push_back({name, ToRecordTime(begin), ToRecordTime(end)});
    return 0;
}

// A download that cannot start leaves nothing behind that would refuse the
// next play or download.
int32_t CPanelReplay::AbandonDownload(int32_t result) {
    // AddDownload refuses with -2 while this flag is set, so each failed start has to clear it.
    downloading_ = false;
    download_writer_.Stop();
    download_writer_.SetFileName(u"");
    download_list_.clear();
    download_count_ = 0;
    download_index_ = 0;
    if (control_bar_) {
        control_bar_->SetStatusText("");
    }
    return result;
}

// Returns 0 once the session has accepted the request. Each failure goes through AbandonDownload:
// -1 for no item at the index, -2 for no session, otherwise StartDownload's own result.
int32_t CPanelReplay::StartNextDownload() {
    downloading_ = true;
    if (download_list_.empty() || download_index_ < 0 ||
        size_t(download_index_) >= download_list_.size()) {
        return AbandonDownload(-1);
    }
    const DownloadItem& item = download_list_[size_t(download_index_)];
    download_status_ = GetLanguageText(language_, "Downloading:");
    if (control_bar_) {
        control_bar_->SetStatusText(download_status_);
    }
    // WriteDownloadFrame reads this string on the reader thread without a lock, so its last change
    // must come before StartDownload.
    download_status_ += " ...";
    std::u16string name;
    FromUtf8(item.file_name, &name);
    download_writer_.SetFileName(name);
    // The writer runs before the device is asked for data, so the first frame already finds it
    // started.
    download_writer_.Start();
    std::shared_ptr<CDeviceObj> session = Session();
    if (!session) {
        return AbandonDownload(-2);
    }
    int32_t result = session->Replay().StartDownload(channel_, item.begin, item.end, from_type_);
    return result == 0 ? 0 : AbandonDownload(result);
}

// Runs on the download reader thread. A null or empty frame, or one whose header cannot be read,
// is dropped; otherwise the payload behind the header goes to the writer.
void CPanelReplay::WriteDownloadFrame(const uint8_t* frame, int32_t length) {
    DeviceFrameHeader header;
    if (!frame || length <= 0 || !device_frame::Read(frame, size_t(length), &header)) {
        return;
    }
    // The text is posted, not set, because this thread must not wait for the UI thread. Record
    // blocks are written like other frames but leave the status alone.
    if (device_frame::TypeOf(header) != device_frame::kRecordBlock && control_bar_) {
        control_bar_->PostStatusText(download_status_.c_str());
    }
    download_writer_.InputFrame(header, frame + device_frame::kHeaderSize, header.payload_length);
}
