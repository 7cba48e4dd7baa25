/*
 * Carries out the scripting calls of the replay by combining two partners: the panel, reached only
 * through tasks on the window's thread, and the device session, called on the caller's thread.
 * Both searches turn their texts into a range, find the session, give the panel the new
 * parameters, subscribe and open the replay, and only then send the request. The panel is thus
 * prepared before the first answer can arrive. Results come back later as events; the return value
 * only tells how the request went.
 */
#include "control/object/replay_mode.h"

#include "control/base/olv_player_app.h"
#include "control/object/ctrl_connection.h"
#include "control/object/property_text.h"
#include "control/object/record_time_text.h"
#include "control/panels/panel_replay.h"
#include "control/panels/record_info_slider.h"
#include "platform/ui/constants.h"
#include "platform/ui/painting.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"

namespace {

constexpr int32_t kRefusesSearch = 1;
constexpr int32_t kRefusesLocalFile = 2;
constexpr int32_t kAllRecordTypes = 255;
// The calibration flag the control always announces with the calibration data.
constexpr uint16_t kCalibrationFlag = 1;

}  // namespace

ReplayMode::ReplayMode(IControlHost& host, CtrlConnection& connection)
    : host_(host), connection_(connection) {}

void ReplayMode::ShowPanel(bool show, const std::string& key) {
    // The key, place and language are given only to a panel made here; one that exists keeps its
    // own. If creation fails, the calls below do nothing and the next show tries again.
    if (show && !panel_.exists()) {
        panel_.Create(host_.window(), host_.language());
        panel_.Move(platform::ui::GetClientRect(host_.window()));
        panel_.SetDeviceKey(key);
    }
    panel_.Show(show);
}

bool ReplayMode::WithReplayPanel(const std::function<void(CPanelReplay&)>& task) {
    // The lambda writes to this local and callers capture theirs by reference too, so
    // RunOnWindowThread must not return before the task has run.
    bool found = false;
    host_.RunOnWindowThread([&] {
        if (CPanelReplay* panel = panel_.panel()) {
            found = true;
            task(*panel);
        }
    });
    return found;
}

int32_t ReplayMode::SetRecPlayType(int32_t type) {
    WithReplayPanel([type](CPanelReplay& panel) { panel.SetSourceType(type); });
    return 0;
}

int32_t ReplayMode::SearchRecordFile(const ReplaySearch& search) {
    int32_t source_type = 0;
    // Without a panel the search is not sent and the answer is 0; a panel whose source type
    // refuses searches gives -1.
    if (!WithReplayPanel([&](CPanelReplay& panel) { source_type = panel.source_type(); })) {
        return 0;
    }
    if (source_type == kRefusesSearch) {
        return -1;
    }
    const SearchRange range =
        SearchRangeOf(Utf8(search.begin), Utf8(search.end), platform::LocalTimeNow());
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    if (!session) {
        return -1;  // nothing can answer: not a search that found nothing
    }
    connection_.SubscribeForReplay(session);
    connection_.OpenReplay(*session);
    // A local copy, which keeps the bytes handed to PrepareRemote in place while the window's
    // thread runs the task.
    const std::vector<uint8_t> calibration = session->GetCalibration();
    const int32_t channel_count = session->ChannelCount();
    WithReplayPanel([&](CPanelReplay& panel) {
        panel.SetSearchParam(search.channel, search.stream, search.from_type, search.record_type,
                             range.begin, range.end);
        panel.PrepareRemote(channel_count, calibration.empty() ? nullptr : calibration.data(),
                            uint32_t(calibration.size()), kCalibrationFlag);
    });
    return session->Replay().SearchRecordFile(search.channel, search.stream, range.begin, range.end,
                                              search.record_type, search.from_type);
}

int32_t ReplayMode::RemoteRecordPlay(const ReplaySearch& search) {
    bool downloading = false;
    WithReplayPanel([&](CPanelReplay& panel) { downloading = panel.downloading(); });
    // A running download turns the call away before anything is touched: the user gets a message,
    // the caller 0, and the time line keeps its marks.
    if (downloading) {
        const int32_t language = host_.language();
        platform::ui::MessageBox(host_.window(),
                                 GetLanguageText(language, "Downloading, please try again later!"),
                                 GetLanguageText(language, "Download"),
                                 platform::ui::kMbOk | platform::ui::kMbIconQuestion);
        return 0;
    }
    const SearchRange range =
        SearchRangeOf(Utf8(search.begin), Utf8(search.end), platform::LocalTimeNow());
    // The old marks go before the session is looked up, so the time line is empty even when the
    // call then returns -1.
    WithReplayPanel([](CPanelReplay& panel) {
        if (CRecordInfoSlider* bar = panel.record_bar()) {
            bar->ClearMarks();
            bar->ClearSelection();
            platform::ui::InvalidateRect(bar->handle(), nullptr, false);
        }
    });
    std::shared_ptr<CDeviceObj> session = connection_.FindSession();
    if (!session) {
        return -1;
    }
    const int32_t channel_count = session->ChannelCount();
    bool other_search = false;
    WithReplayPanel([&](CPanelReplay& panel) {
        // Compared before SetSearchParam replaces the panel's values. The stream does not count: a
        // change of stream alone is not another search.
        other_search = panel.from_type() != search.from_type || panel.channel() != search.channel;
        panel.SetSearchParam(search.channel, search.stream, search.from_type, search.record_type,
                             range.begin, range.end);
        panel.PrepareRemote(channel_count, nullptr, 0, kCalibrationFlag);
    });
    // Answers reach only subscribed controls.
    connection_.SubscribeForReplay(session);
    if (other_search) {
        connection_.LeaveReplay(*session);  // another control's replay goes on
    }
    const int opened = connection_.OpenReplay(*session);
    // A refusal is passed on unchanged and no search is sent.
    if (opened != 0) {
        return opened;
    }
    // The device is asked for every record type; search.record_type goes only to the panel.
    // AddRecordSegment of the slot then tells the types apart on the time line.
    return session->Replay().SearchRecordSegment(search.channel, search.stream, range.begin,
                                                 range.end, kAllRecordTypes, search.from_type);
}

int32_t ReplayMode::LocalRecordPlay(std::u16string_view path) {
    const std::string file = Utf8(path);
    // Stays -1 when there is no panel to play the file.
    int32_t result = -1;
    WithReplayPanel([&](CPanelReplay& panel) {
        result = panel.source_type() == kRefusesLocalFile ? -1 : panel.PlayLocalFile(file);
    });
    return result;
}
