// What the tests of local recording through the dispatch interface share:
// controls previewing the simulator's fixture stream into a recording folder
// of the test's home, and readers of the names and files they make.
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/ui/windows.h"
#include "tests/control/object/component_fixture.h"

namespace control_test {

inline platform::com::Variant I4(int32_t value) {
    return platform::com::Variant::FromI4(value);
}
inline platform::com::Variant On(bool on) {
    return platform::com::Variant::FromI1(on ? 1 : 0);
}
inline platform::com::Variant Text(const std::string& ascii) {
    return platform::com::Variant::FromBstr(
        platform::com::Bstr(std::u16string(ascii.begin(), ascii.end())));
}

// Whether name is prefix, "_", a local time "YYYYmmddHHMMSS" and suffix.
inline bool NamedAt(const std::string& name, const std::string& prefix, const std::string& suffix) {
    const size_t digits = 14;
    if (name.size() != prefix.size() + 1 + digits + suffix.size() ||
        name.rfind(prefix + "_", 0) != 0 || name.substr(name.size() - suffix.size()) != suffix) {
        return false;
    }
    const std::string time = name.substr(prefix.size() + 1, digits);
    return std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; });
}

inline std::string TrimRight(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

// "codec,width,height" of the first video stream as ffprobe reads it.
inline std::string VideoOf(const std::string& path) {
    return TrimRight(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height -of csv=p=0 '" +
                                path + "'")
                         .output);
}

template <class Base>
class RecordingFixture : public Base {
protected:
    static constexpr uint32_t kIdPlayWnd = 223;

    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        this->StreamFixture();
        records_ = this->home().root() + "/records";
        snapshots_ = this->home().root() + "/snapshots";
    }
    // Settings before the first control starts the module.
    void WriteSettings(const std::string& ini) {
        WriteFile(this->home().settings_file("OlvPlayerV4.ini"), ini);
    }
    std::unique_ptr<Control> Previewing(const std::string& auth_id = {}, int32_t stream = 1) {
        std::unique_ptr<Control> control = this->NewControl();
        control->Connect("127.0.0.1", this->sim_port());
        if (!auth_id.empty()) {
            control->Call(olv::kDispSetAuthId, {Text(auth_id)});
        }
        return Start(std::move(control), stream);
    }
    std::unique_ptr<Control> Start(std::unique_ptr<Control> control, int32_t stream = 1) {
        control->Put(olv::kDispRecPath, Text(records_));
        control->Put(olv::kDispSnapshotPath, Text(snapshots_));
        control->Call(olv::kDispSetPlayType, {I4(0)});
        EXPECT_EQ(control->CallI4(olv::kDispLogin), 0);
        EXPECT_EQ(control->CallI4(olv::kDispStartPreview, {I4(0), I4(stream)}), 0);
        EXPECT_TRUE(this->PumpUntil([&] { return ui_visible(*control); }));
        return control;
    }
    static bool ui_visible(const Control& control) {
        return platform::ui::IsWindowVisible(control.Child(kIdPlayWnd));
    }
    // Frames the simulator has sent on its preview connections.
    int64_t SentFrames() {
        int64_t sent = 0;
        const devicesim::Json streams = this->Expect(this->sim().Call("streams"));
        for (const devicesim::Json& stream : streams.items()) {
            if (stream["role"].AsString() == "preview") {
                sent += stream["sent"].AsInt();
            }
        }
        return sent;
    }
    // Until the simulator has sent this many more frames (25 a second, a key
    // frame every 25).
    void AwaitFrames(int frames) {
        const int64_t until = SentFrames() + frames;
        EXPECT_TRUE(this->PumpUntil([&] { return SentFrames() >= until; }));
    }
    // Records while the simulator sends this many frames.
    void Record(Control& control, int frames = 50) {
        ASSERT_EQ(control.CallI4(olv::kDispEnableRecord, {On(true)}), 0);
        AwaitFrames(frames);
        ASSERT_EQ(control.CallI4(olv::kDispEnableRecord, {On(false)}), 0);
    }

    std::string records_;
    std::string snapshots_;
};

}  // namespace control_test
