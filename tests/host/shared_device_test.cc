// Several pages driving items of one device through the real program at
// once: sound and talk switched together on two items, random command
// sequences from many pages, two upgrades of the device one after the
// other from two pages, the first one's end told to its own page alone, and
// a recording that reaches the user's file-size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_process.h"
#include "tests/netsdk/support/devicesim_client.h"
#include "tests/support/files.h"

namespace host_test {
namespace {

using devicesim::Json;

constexpr char kIdentity[] = "<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />";  // 0:admin:123456

// The program with its control, and a simulator that streams H.264 with
// A-law sound in a loop to every preview.
class SharedDeviceTest : public HostProcessTest {
protected:
    void SetUp() override {
        HostProcessTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(sim_.Start({}, &error)) << error;
        ASSERT_TRUE(
            sim_.Call("set_stream",
                      Json::Object({{"source", Json::Array({"h264_cif", "alaw"})}, {"loop", true}}))
                .ok);
        PlaceControlBesideProgram();
        // SDL's audio set-up checked in the program (sdl_audio_check.c). Preloaded, the
        // check comes before the sanitizer's runtime, which must then not insist on coming first.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        extra_environment_ = {std::string("LD_PRELOAD=") + LUMO_SDL_AUDIO_CHECK,
                              std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                  ":verify_asan_link_order=0"};
        ASSERT_TRUE(StartHost());
    }

    std::string LoginMessage() const {
        return "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_.tcp_port()) +
               "' />";
    }
    // A page whose item is logged in to the simulator, with the commands after.
    std::unique_ptr<Page> LoggedInPage(const std::vector<std::string>& then = {}) {
        auto page = std::make_unique<Page>(Url("ws", ""));
        std::vector<std::string> commands = {"<Create x='0' y='0' width='352' height='288' />",
                                             kIdentity, LoginMessage()};
        commands.insert(commands.end(), then.begin(), then.end());
        if (!page->Open() || page->Joined(commands) != "") {
            ADD_FAILURE() << "no item logged in\n" << host_->output();
            return nullptr;
        }
        return page;
    }
    // The device offers its upgrade port (its own) and keeps the images it receives.
    void OfferUpgrades() {
        std::string port_record(76 * 2, '0');  // the upgrade port at bytes 10-11
        char port[5];
        std::snprintf(port, sizeof port, "%02x%02x", sim_.tcp_port() & 0xFF, sim_.tcp_port() >> 8);
        port_record.replace(20, 4, port);
        ASSERT_TRUE(sim_.Call("set_answer",
                              Json::Object({{"command", 404},
                                            {"key", "25/0"},
                                            {"payload", Json::Object({{"hex", port_record}})}}))
                        .ok);
        sink_ = home_.root() + "/sink";
        std::filesystem::create_directories(sink_);
        first_image_ = home_.root() + "/first.dev";
        second_image_ = home_.root() + "/second.dev";
        control_test::WriteFile(first_image_, "ABUF" + std::string(3000, '1'));
        control_test::WriteFile(second_image_, "ABUF" + std::string(5000, '2'));
    }
    // What the device does with the next image it receives.
    bool UpgradeKnob(Json upgrade) {
        return sim_
            .Call(
                "set_knobs",
                Json::Object(
                    {{"scope", "all"},
                     {"knobs",
                      Json::Object({{"upgrade", std::move(upgrade)},
                                    {"sink", Json::Object({{"dir", sink_},
                                                           {"commands", Json::Array({704})}})}})}}))
            .ok;
    }
    // Letters, digits and '/' of the images' paths stand for themselves.
    static std::string Update(const std::string& image) {
        return "<UpdateSys file='" + image + "' />";
    }
    // Waits until the device has opened count previews.
    bool PreviewsOpened(int count) {
        return sim_.WaitFor(Json::Object({{"dir", "in"}, {"command", 102}}), count, kPeerGuardMs)
            .ok;
    }

    devicesim::DeviceSimClient sim_;
    std::string sink_;
    std::string first_image_;
    std::string second_image_;
};

// The command switched on and off a few times over.
std::vector<std::string> Toggles(const std::string& command) {
    std::vector<std::string> toggles;
    for (int i = 0; i < 5; ++i) {
        toggles.push_back("<" + command + " enable='1' />");
        toggles.push_back("<" + command + " enable='0' />");
    }
    return toggles;
}

// The sound output of one item opens on the window thread while the talk
// capture of another opens on a command thread, over and over: SDL's audio
// is set up by one thread at a time (the preloaded check aborts the program
// otherwise), and the program keeps answering both pages.
TEST_F(SharedDeviceTest, SoundAndTalkSwitchedAtOnceOnTwoItems) {
    constexpr int kTalkRounds = 8;
    std::unique_ptr<Page> sound = LoggedInPage({"<StartPreview ch='0' stream='0' />"});
    std::unique_ptr<Page> talk = LoggedInPage();
    ASSERT_TRUE(sound && talk);
    ASSERT_TRUE(PreviewsOpened(1));
    std::atomic<int> talked{0};
    std::atomic<bool> talking{true};
    std::thread talker([&] {
        for (int round = 0; round < kTalkRounds && talk->Batch(Toggles("EnableTalk")); ++round) {
            ++talked;
        }
        talking = false;
    });
    int sounded = 0;
    while (talking && sound->Batch(Toggles("EnableAudio"))) {
        ++sounded;
    }
    talker.join();
    EXPECT_EQ(talked, kTalkRounds) << host_->output();
    EXPECT_GT(sounded, 0);
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply) << host_->output();
}

// Two pages upgrade the device, the second while the first's upgrade still
// runs: the second takes over and its upgrade runs to its end with its
// progress, and the first page learns that its upgrade ended. The first
// upgrade's end stops that upgrade only.
TEST_F(SharedDeviceTest, ASecondUpgradeOfTheDeviceRunsToItsEnd) {
    OfferUpgrades();
    // The first image is taken and its progress told, but its end never comes.
    ASSERT_TRUE(UpgradeKnob(Json::Object({{"percents", Json::Array({10})}, {"outcome", "none"}})));
    std::unique_ptr<Page> first = LoggedInPage();
    std::unique_ptr<Page> second = LoggedInPage();
    ASSERT_TRUE(first && second);

    std::optional<std::vector<std::string>> told = first->Batch({Update(first_image_)});
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, ::testing::Contains("<UpdateSys status='0' />")) << host_->output();
    ASSERT_TRUE(first->Received("<Upgrade type='2' percent='10' />")) << host_->output();

    // The second runs long enough for the first's end to be handled meanwhile.
    ASSERT_TRUE(UpgradeKnob(Json::Object({{"delay_ms", 300}})));  // percents 30, 60, 100, done
    told = second->Batch({Update(second_image_)});
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, ::testing::Contains("<UpdateSys status='0' />")) << host_->output();
    ASSERT_TRUE(second->Received("<Upgrade type='3' success='1' reboot='1' />")) << host_->output();
    for (const char* percent : {"30", "60", "100"}) {
        EXPECT_TRUE(second->Received(std::string("<Upgrade type='2' percent='") + percent + "' />"))
            << percent;
    }
    EXPECT_TRUE(second->Received("<Upgrade type='1' send='"));
    EXPECT_TRUE(first->Received("<Upgrade type='3' success='0' reboot='0' />")) << host_->output();

    const devicesim::DeviceSimClient::Reply images =
        sim_.WaitFor(Json::Object({{"dir", "in"}, {"command", 704}}), 2, kPeerGuardMs);
    ASSERT_TRUE(images.ok) << images.error;
    ASSERT_EQ(images.result.size(), 2u);
    EXPECT_EQ(control_test::ReadFile(images.result[1]["sink"].AsString()),
              control_test::ReadFile(second_image_));
}

// The first page's upgrade runs when the second page's replaces it. The
// first page learns that its upgrade ended; the second hears nothing of
// that end: its item's upgrade runs (another "UpdateSys" of that page is
// refused, unanswered) until its own upgrade ends, and then the page may
// upgrade again.
TEST_F(SharedDeviceTest, AReplacedUpgradesEndIsToldToItsPageAlone) {
    OfferUpgrades();
    ASSERT_TRUE(UpgradeKnob(Json::Object({{"percents", Json::Array({10})}, {"outcome", "none"}})));
    std::unique_ptr<Page> first = LoggedInPage();
    std::unique_ptr<Page> second = LoggedInPage();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Batch({Update(first_image_)}));
    ASSERT_TRUE(first->Received("<Upgrade type='2' percent='10' />")) << host_->output();

    // The second image too is taken and its progress told, and its end waits.
    ASSERT_TRUE(UpgradeKnob(Json::Object({{"percents", Json::Array({20})}, {"outcome", "none"}})));
    std::optional<std::vector<std::string>> told = second->Batch({Update(second_image_)});
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, ::testing::Contains("<UpdateSys status='0' />")) << host_->output();
    ASSERT_TRUE(first->Received("<Upgrade type='3' success='0' reboot='0' />")) << host_->output();
    // Posted after the first upgrade's end: the item has handled that end by now.
    ASSERT_TRUE(second->Received("<Upgrade type='2' percent='20' />")) << host_->output();
    told = second->Batch({Update(second_image_)});
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, ::testing::Not(::testing::Contains(::testing::HasSubstr("<UpdateSys"))))
        << "the item's upgrade was taken as ended";

    // The device ends the second upgrade (the newest login is its own).
    ASSERT_TRUE(sim_.Call("push", Json::Object({{"role", "session"},
                                                {"command", 403},
                                                {"payload", Json::Object({{"u32", 1}})}}))
                    .ok);
    ASSERT_TRUE(second->Received("<Upgrade type='3' success='1' reboot='1' />")) << host_->output();
    EXPECT_THAT(
        second->texts(),
        ::testing::Not(::testing::Contains(::testing::HasSubstr("<Upgrade type='3' success='0'"))));
    told = second->Batch({Update(second_image_)});
    ASSERT_TRUE(told);
    EXPECT_THAT(*told, ::testing::Contains("<UpdateSys status='0' />")) << host_->output();
}

// The files under folder that the process holds open.
std::vector<std::string> OpenFilesIn(pid_t pid, const std::string& folder) {
    std::vector<std::string> open;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code gone;  // closed meanwhile
        const std::string target = std::filesystem::read_symlink(entry->path(), gone).string();
        if (!gone && target.rfind(folder + "/", 0) == 0) {
            open.push_back(target);
        }
    }
    return open;
}

// A recording that reaches the user's file-size limit (ulimit -f), as one on
// a FAT32 stick reaches its 4 GiB: the write fails where the limit's signal
// ended the program with every page and item, and the recording goes on in
// its next numbered file, each file whole and within the limit, while the
// program goes on serving its pages.
TEST_F(SharedDeviceTest, ARecordingThatReachesTheFileSizeLimitGoesOnInNumberedFiles) {
    constexpr rlim_t kLimit = 300'000;  // some three seconds of the stream
    const pid_t host = host_->pid();
    rlimit limit{};
    ASSERT_EQ(prlimit(host, RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = kLimit;
    ASSERT_EQ(prlimit(host, RLIMIT_FSIZE, &limit, nullptr), 0);
    const std::string folder = home_.root() + "/records";
    std::filesystem::create_directories(folder);
    std::unique_ptr<Page> page =
        LoggedInPage({"<SetRecPath path='" + folder + "' />", "<StartPreview ch='0' stream='0' />",
                      "<EnableRecord enable='1' />"});
    ASSERT_TRUE(page);
    // Until the third file is there, or a guard passes.
    EXPECT_TRUE(
        WaitUntil([&] { return test_support::filesIn(folder).size() >= 3; }, 4 * kPeerGuardMs))
        << ::testing::PrintToString(test_support::filesIn(folder));
    ASSERT_EQ(VersionOver(Url("ws", "")), kVersionReply) << host_->output();
    EXPECT_TRUE(page->Batch({"<EnableRecord enable='0' />", "<StopPreview />"}));
    EXPECT_TRUE(WaitUntil([&] { return OpenFilesIn(host, folder).empty(); }, kPeerGuardMs));
    EXPECT_EQ(host_->output().find("ERROR:"), std::string::npos) << host_->output();

    const std::vector<std::string> names = test_support::filesIn(folder);
    ASSERT_GE(names.size(), 3u) << ::testing::PrintToString(names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.ends_with(".mp4"));
        const std::string file = folder + "/" + name;
        EXPECT_LE(control_test::ReadFile(file).size(), kLimit);
        EXPECT_EQ(control_test::RunCommand("ffmpeg -v error -nostdin -i '" + file +
                                           "' -f null - && echo decoded")
                      .output,
                  "decoded\n");
        const std::string pictures =
            control_test::RunCommand(
                "ffprobe -v error -select_streams v -count_packets -show_entries "
                "stream=nb_read_packets -of csv=p=0 '" +
                file + "'")
                .output;
        EXPECT_GT(std::atoi(pictures.c_str()), 0) << pictures;
    }
}

// Random command sequences of many pages on items of one device.
std::vector<std::string> RandomCommands(std::mt19937& random, int count, const std::string& login) {
    const std::vector<std::string> pool = {
        "<Create x='0' y='0' width='352' height='288' />",
        "<Destroy />",
        kIdentity,
        login,
        "<Logout />",
        "<StartPreview ch='0' stream='0' />",
        "<StartPreview ch='0' stream='1' />",
        "<StopPreview />",
        "<SwitchStream channel='0' stream='1' />",
        "<EnableAudio enable='1' />",
        "<EnableAudio enable='0' />",
        "<EnableTalk enable='1' />",
        "<EnableTalk enable='0' />",
        "<EnableRecord enable='1' />",
        "<EnableRecord enable='0' />",
        "<Snapshot />",
        "<PTZControl cmd='2' chn='0' data1='5' />",
        "<SetOsdCallBack />",
        "<GetRecPath />",
        "<hide />",
        "<show />",
    };
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    std::vector<std::string> commands;
    for (int i = 0; i < count; ++i) {
        commands.push_back(pool[pick(random)]);
    }
    return commands;
}

std::string Describe(const std::vector<std::vector<std::string>>& scripts) {
    std::string text;
    for (size_t page = 0; page < scripts.size(); ++page) {
        text += "page " + std::to_string(page) + ":";
        for (const std::string& command : scripts[page]) {
            text += " " + command;
        }
        text += "\n";
    }
    return text;
}

class RandomPagesTest : public SharedDeviceTest, public ::testing::WithParamInterface<uint32_t> {};

// Each page sends its sequence in small batches, each followed by a version
// request whose reply says the batch has run; every page is answered to
// the end, and so is a page that comes afterwards.
TEST_P(RandomPagesTest, EveryPageIsAnsweredToTheEnd) {
    constexpr int kPages = 6;
    constexpr int kCommands = 40;
    constexpr int kBatch = 4;
    std::mt19937 random(GetParam());
    std::vector<std::vector<std::string>> scripts;
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < kPages; ++i) {
        // Most pages begin with an item of the device; the others find out.
        std::vector<std::string> script;
        if (i % 3 != 2) {
            script = {"<Create x='0' y='0' width='352' height='288' />", kIdentity, LoginMessage()};
        }
        for (std::string& command : RandomCommands(random, kCommands, LoginMessage())) {
            script.push_back(std::move(command));
        }
        scripts.push_back(std::move(script));
        pages.push_back(std::make_unique<Page>(Url("ws", "")));
        ASSERT_TRUE(pages.back()->Open());
    }
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + "\n" + Describe(scripts));
    std::vector<int> answered(kPages, 0);  // batches
    std::vector<std::thread> drivers;
    for (int i = 0; i < kPages; ++i) {
        drivers.emplace_back([&, i] {
            const std::vector<std::string>& script = scripts[size_t(i)];
            for (size_t at = 0; at < script.size(); at += kBatch) {
                const size_t end = std::min(script.size(), at + kBatch);
                if (!pages[size_t(i)]->Batch(
                        {script.begin() + long(at), script.begin() + long(end)})) {
                    return;
                }
                ++answered[size_t(i)];
            }
        });
    }
    for (std::thread& driver : drivers) {
        driver.join();
    }
    for (int i = 0; i < kPages; ++i) {
        const int batches = int((scripts[size_t(i)].size() + kBatch - 1) / kBatch);
        EXPECT_EQ(answered[size_t(i)], batches) << "page " << i << "\n" << host_->output();
    }
    EXPECT_EQ(VersionOver(Url("ws", "")), kVersionReply) << host_->output();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPagesTest, ::testing::Range<uint32_t>(1, 9),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace host_test
