// Per-frame cost of the live path inside the control: a device session hands
// a frame of a CIF H.264 stream to 1, 4 or 16 controls showing the same
// preview; each control's stream sink filters it and feeds its live panel,
// whose statistics and video window pass it to its player port. Measured on
// the delivering thread (the network receive thread in use); decoding runs on
// the player's own threads meanwhile. After every pass over the stream's 50
// frames the players' queues are emptied outside the timing, so that every
// frame measured is taken by its player (a full queue would refuse it early).
// The device is not reached: the session counts the preview without a login.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "control/object/control_registration.h"
#include "control/object/module_lifetime.h"
#include "control/object/olv_player_ids.h"
#include "control/panels/panel_preview.h"
#include "control/session/session_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/ole_control.h"
#include "platform/display/backend.h"
#include "platform/ui/constants.h"
#include "platform/ui/messaging.h"
#include "platform/ui/windows.h"
#include "tests/control/video/fixture_frames.h"

namespace {

namespace com = platform::com;
namespace ui = platform::ui;

constexpr char kHostClass[] = "SinkBenchHost";

class Controls {
public:
    explicit Controls(int count) {
        char pattern[] = "/tmp/sink-bench-XXXXXX";
        folder_ = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        ModuleUse::SetModuleFolder(folder_);
        ui::RegisterWindowClass({kHostClass, 0, ui::DefWindowProc, ui::kIdcArrow});
        ui::CreateParams params;
        params.class_name = kHostClass;
        params.style = ui::kWsPopup | ui::kWsVisible;
        params.rect = {0, 0, 1408, 1232};
        host_ = ui::CreateWindow(params);
        com::ClassFactory* factory = nullptr;
        GetControlClassObject(&olv::kClsidOlvPlayerV4, &factory);
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<com::Unknown> object;
            factory->CreateInstance(&object);
            const platform::Rect rect =
                platform::Rect::FromOriginSize({352 * (i % 4), 308 * (i / 4)}, {352, 308});
            ui::WindowHandle window = ui::kNoWindow;
            com::Query<com::OleControl>(*object)->CreateControlWindow(host_, rect, 1001 + i,
                                                                      &window);
            com::Dispatch& d = *com::Query<com::Dispatch>(*object);
            d.Call(olv::kDispServerIP, com::InvokeKind::kPropertyPut,
                   {com::Variant::FromBstr(com::Bstr(u"127.0.0.1"))}, nullptr);
            d.Call(olv::kDispServerPort, com::InvokeKind::kPropertyPut, {com::Variant::FromI4(1)},
                   nullptr);
            d.Call(olv::kDispSetPlayType, com::InvokeKind::kMethod, {com::Variant::FromI4(0)},
                   nullptr);
            d.Call(olv::kDispLogin, com::InvokeKind::kMethod, {}, nullptr);
            d.Call(olv::kDispStartPreview, com::InvokeKind::kMethod,
                   {com::Variant::FromI4(0), com::Variant::FromI4(1)}, nullptr);
            objects_.push_back(std::move(object));
        }
        session_ = CSessionRegistry::Instance().FindSession("127.0.0.1::00001");
        ui::PumpPendingMessages();
    }
    ~Controls() {
        for (auto& object : objects_) {
            ui::SendMessage(com::Query<com::OleControl>(*object)->ControlWindow(), ui::kWmClose, 0,
                            0);
        }
        objects_.clear();
        ui::DestroyWindow(host_);
        ui::PumpPendingMessages();
        std::system(("rm -rf " + folder_).c_str());
    }
    CDeviceObj* session() { return session_.get(); }
    // Empties every control's player queue.
    void ClearPlayers() {
        for (auto& object : objects_) {
            const ui::WindowHandle window = com::Query<com::OleControl>(*object)->ControlWindow();
            for (ui::WindowHandle child : ui::GetChildren(window)) {
                if (auto* panel = dynamic_cast<CPanelPreview*>(ui::Window::FromHandle(child))) {
                    if (PlayerPort* port = panel->main_window()->port()) {
                        OLV_Player_ClearPlayBuffer(port);
                    }
                }
            }
        }
    }

private:
    std::string folder_;
    ui::WindowHandle host_ = ui::kNoWindow;
    std::vector<std::shared_ptr<com::Unknown>> objects_;
    std::shared_ptr<CDeviceObj> session_;
};

void BM_SessionFrameToControls(benchmark::State& state) {
    platform::display::InstallBackend(platform::display::MakeHeadlessBackend({1408, 1232}));
    FixtureFrames frames;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < frames.size(); ++i) {
        blocks.push_back(frames.Frame(i, uint32_t(i)));
    }
    {
        Controls controls(int(state.range(0)));
        CDeviceObj* session = controls.session();
        if (!session) {
            state.SkipWithError("no session");
            return;
        }
        size_t n = 0;
        for (auto _ : state) {
            const std::vector<uint8_t>& block = blocks[n++ % blocks.size()];
            session->DispatchStreamData(0, 1, block.data(), int(block.size()));
            if (n % blocks.size() == 0) {
                state.PauseTiming();
                controls.ClearPlayers();
                ui::PumpPendingMessages();  // the players' notices
                state.ResumeTiming();
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
        state.counters["controls"] = double(state.range(0));
    }
    platform::display::InstallBackend(nullptr);
}
BENCHMARK(BM_SessionFrameToControls)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
