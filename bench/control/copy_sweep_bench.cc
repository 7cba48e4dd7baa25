// The sweep of the recorder's stale hidden copies (hidden_copies.h) in a
// folder of 10 and of 100,000 recordings, made when first used in a folder of
// its own under TMPDIR. Beside the recordings lie 10 pending copies written
// lately and 10 kept copies whose recordings are there: looked at and left,
// so that every sweep does the same. Through a network share, making 100,000
// files takes hours (smbnetfs slows down as the folder grows): make such a
// folder on the server's side and name it as the share shows it in
// COPY_SWEEP_FOLDER, which BM_SweepStaleCopies/given then sweeps as it is.
// BM_SweepStaleCopies is the sweep itself, which the process's sweeper runs
// once a folder on its own thread; the others what a recording's opening
// pays for it: the first call for a folder, which starts the sweeper's thread
// when it is idle, and a later one, which does nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "control/record/copy_sweeper.h"
#include "control/record/hidden_copies.h"
#include "platform/base/paths.h"

namespace {

std::string RecordingName(int number) {
    char name[64];
    std::snprintf(name, sizeof name, "/cam1-%08d-0.mp4", number);
    return name;
}

void Touch(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        close(fd);
    }
}

// A folder of recordings named as a camera's live recordings are, and the
// copies beside them.
class Folder {
public:
    explicit Folder(int recordings) {
        std::string pattern = platform::TempFolder() + "/copy-sweep-bench-XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : "";
        for (int i = 0; i < recordings && !path_.empty(); ++i) {
            Touch(path_ + RecordingName(i));
        }
        for (int i = 0; i < 10 && !path_.empty(); ++i) {
            const std::string recording = path_ + RecordingName(i);
            Touch(record::HiddenCopyName(recording));
            Touch(record::KeptCopyName(recording));
        }
    }
    ~Folder() {
        if (!path_.empty()) {
            std::system(("rm -rf '" + path_ + "'").c_str());
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const Folder& FolderOfSize(int recordings) {
    static std::map<int, std::unique_ptr<Folder>> folders;
    auto& folder = folders[recordings];
    if (!folder) {
        folder = std::make_unique<Folder>(recordings);
    }
    return *folder;
}

void BM_SweepStaleCopies(benchmark::State& state) {
    const Folder& folder = FolderOfSize(static_cast<int>(state.range(0)));
    if (folder.path().empty()) {
        state.SkipWithError("no folder under TMPDIR");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(record::SweepStaleCopies(folder.path()));
    }
}
BENCHMARK(BM_SweepStaleCopies)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first call for a folder with the sweeper idle: the folder queued and
// the thread started (its sweep of a folder that is not there ends at once).
void BM_SweepOnceStartingTheThread(benchmark::State& state) {
    const std::string folder = platform::TempFolder() + "/copy-sweep-bench-none";
    for (auto _ : state) {
        state.PauseTiming();
        auto sweeper = std::make_unique<record::CopySweeper>();
        state.ResumeTiming();
        sweeper->SweepOnce(folder);
        state.PauseTiming();
        sweeper.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SweepOnceStartingTheThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A later call for the same folder.
void BM_SweepFolderOnceAgain(benchmark::State& state) {
    const std::string file = platform::TempFolder() + "/copy-sweep-bench-none/cam1-0.mp4";
    record::SweepFolderOnce(file);
    for (auto _ : state) {
        record::SweepFolderOnce(file);
    }
}
BENCHMARK(BM_SweepFolderOnceAgain)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* given = std::getenv("COPY_SWEEP_FOLDER")) {
        benchmark::RegisterBenchmark(
            "BM_SweepStaleCopies/given",
            [folder = std::string(given)](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(record::SweepStaleCopies(folder));
                }
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
