// The control's own recording file (.dat) as the replay panel opens it: the
// header, its chunks (media information, calibration data), the key-frame
// index or the scan that builds it, then the start of playback; every block
// the reader hands over is read whole.
//
// Input: the file.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "control/record/av_source_callback.h"
#include "control/record/va_reader.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// How long playback runs before the close: the first frames come at once,
// later ones at the pace of their time stamps.
constexpr auto kPlaying = std::chrono::milliseconds(5);

class Source : public IAVSourceCallback {
public:
    void OnMediaInfo(uint8_t, uint8_t, const uint8_t* calibration, uint32_t length, uint16_t,
                     uint16_t) override {
        fuzz::touch(calibration, calibration ? length : 0);
    }
    bool OnSourceEnd(bool) override {
        Signal();
        return false;
    }
    int32_t OnFrame(const uint8_t* frame, int32_t length, uint16_t, uint32_t, double) override {
        fuzz::touch(frame, static_cast<size_t>(length));
        Signal();
        return 0;
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_for(hold, kPlaying, [this] { return signalled_; });
    }

private:
    void Signal() {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = true;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    if (!file.assign(data, size)) {
        return 0;
    }
    const std::string path = file.path();
    const std::u16string wide(path.begin(), path.end());
    Source source;
    CVAReader reader;
    reader.SetCallback(&source);
    if (reader.Open(wide) != 0) {
        return 0;
    }
    const std::string text = reader.GetMediaText();
    fuzz::touch(text.data(), text.size());
    reader.GetIndex();
    reader.Play();
    source.Wait();
    reader.Close();
    return 0;
}
