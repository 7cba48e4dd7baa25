// Upgrades through the session against the simulator: a package built from
// two files goes through OLVNET_Update and reaches the device intact, with its
// progress posted to the controls; start failures are posted too; and two
// sessions upgrading at once each send their own package.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/base/control_messages.h"
#include "control/session/session_registry.h"
#include "control/session/update_package.h"
#include "tests/control/session/session_fixture.h"

namespace control_test {
namespace {

using devicesim::Json;

// Makes repeatable pseudo-random content from a linear congruential step: the unsigned seed wraps
// modulo 2^32 and each byte is taken from bits 16 to 23. The same length and seed give the same
// bytes, so a test can compare what arrived with what it wrote, and another seed gives other
// content of the same length.
std::string Pattern(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Reads four bytes, lowest first. Each goes through uint8_t because char may be signed: a byte
// 0xFF would otherwise widen to 0xFFFFFFFF and set all the higher bits. The caller makes sure that
// at + 3 lies inside the string.
uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// One file record as Unpack finds it in a package, kept apart from the image so that tests can
// compare path, flags and content one by one.
struct PackedFile {
    std::string install_path;
    uint32_t flags = 0;
    std::string content;
};

// Reads a package as its layout documents it; fails the test on a malformed one.
std::vector<PackedFile> Unpack(const std::string& image) {
    std::vector<PackedFile> files;
    EXPECT_GE(image.size(), 48u);
    // EXPECT_GE does not leave the function, and ASSERT_GE cannot be used in one that returns a
    // value, so the head's length is tested again before the fixed offsets below are read.
    if (image.size() < 48) {
        return files;
    }
    EXPECT_EQ(image.substr(0, 4), "ABUF");
    EXPECT_EQ(U32(image, 4), 1u);
    // The head stores the size of the whole image, its own 48 bytes included.
    EXPECT_EQ(U32(image, 12), image.size());
    EXPECT_EQ(int32_t(U32(image, 16)), -1);
    EXPECT_EQ(uint8_t(image[24]), 2);
    EXPECT_EQ(uint8_t(image[25]), 0);  // no upgrade pre-check
    size_t at = 48;
    for (uint32_t i = 0; i < U32(image, 8); ++i) {
        // Keeps the reads of the 140-byte record head inside the image, also when the count in the
        // package head is too high. Content that is cut short is not caught here: substr returns
        // what is left, and at then ends up beyond the image, which the check after the loop
        // reports.
        if (at + 140 > image.size()) {
            ADD_FAILURE() << "record " << i << " cut";
            break;
        }
        PackedFile file;
        // The path field is 128 bytes wide and padded with zeros; going through c_str() ends the
        // string at the first zero, so it compares equal to a plain literal.
        file.install_path = image.substr(at, 128).c_str();
        file.flags = uint8_t(image[at + 128]) | uint8_t(image[at + 129]) << 8;
        const uint32_t size = U32(image, at + 132);
        file.content = image.substr(at + 140, size);
        files.push_back(file);
        // Records follow each other without padding. With files of 700000 and 13 bytes, at goes
        // from 48 to 700188 and then to 700341, which must be the image's size.
        at += 140 + size;
    }
    EXPECT_EQ(at, image.size());
    return files;
}

// CRC-32 of the bytes after the head and of each file, by Python's zlib.
void ExpectChecksumsByZlib(const std::string& path) {
    // Computes the checksums with an implementation independent of the packer's. The package's CRC
    // at offset 20 covers everything from byte 48 on, record heads included; a file's CRC, at 136
    // in its record, covers its content alone. A failed assert ends the script before it prints
    // ok, so the comparison of the output below fails.
    const std::string script =
        "import sys,zlib,struct\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "assert struct.unpack_from('<I',b,20)[0]==zlib.crc32(b[48:]),'package crc'\n"
        "at=48\n"
        "for i in range(struct.unpack_from('<I',b,8)[0]):\n"
        "  size,crc=struct.unpack_from('<II',b,at+132)\n"
        "  assert crc==zlib.crc32(b[at+140:at+140+size]),'file crc'\n"
        "  at+=140+size\n"
        "print('ok')\n";
    WriteFile(path + ".py", script);
    const auto result = RunCommand(std::string(CONTROL_TEST_PYTHON) + " " + path + ".py " + path);
    EXPECT_EQ(result.output, "ok\n");
}

// Lists the names ending in .dev, in the order readdir gives them. A folder that cannot be opened
// yields an empty list, the same as a folder without packages.
std::vector<std::string> PackagesIn(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".dev")) {
                found.push_back(name);
            }
        }
        closedir(dir);
    }
    return found;
}

// Adds the two ends of an upgrade to the simulator fixture: ReceivedImage looks at what the device
// stored, WaitUpgradeEnd at what the session told its consumer. One does not stand for the other,
// so tests that need both wait for both.
class UpgradeTest : public ControlSimTest {
protected:
    // The image the device received (waits for it).
    std::string ReceivedImage(devicesim::DeviceSimClient& sim) {
        const auto reply =
            sim.WaitFor(Json::Object({{"dir", "in"}, {"command", 704}}), 1, kGuardMs);
        EXPECT_TRUE(reply.ok) << reply.error;
        // An empty image lets the caller's own checks fail, Unpack's length check among them,
        // where indexing result[0] of an empty reply would not be valid.
        if (!reply.ok || reply.result.size() == 0) {
            return {};
        }
        EXPECT_EQ(reply.result[0].Has("violations"), false) << reply.result[0].Dump();
        // The log record names the file the simulator wrote the image to; the bytes themselves are
        // read from there.
        return ReadFile(reply.result[0]["sink"].AsString());
    }

    // Waits for the upgrade's final event at the consumer.
    bool WaitUpgradeEnd(TestConsumer& consumer) {
        return PumpUntil([&] {
            for (const Received& r : consumer.SessionEvents(NETEVENT_UPGRADE)) {
                // Status 1 reports bytes sent and status 2 a percentage; any other status counts
                // as the end, a failure too. A true result therefore does not mean success, and a
                // test that cares checks the status itself.
                if (r.upgrade && r.upgrade->status != 1 && r.upgrade->status != 2) {
                    return true;
                }
            }
            return false;
        });
    }
};

TEST_F(UpgradeTest, APackageOfTwoFilesReachesTheDeviceIntactWithItsProgress) {
    ServeUpgrades(sim(), home_.root() + "/sink");
    TestConsumer a;
    auto session = LoggedInSession({&a});
    const std::string kernel = Pattern(700000, 1);  // sent in pieces
    const std::string config = "[net]\ndhcp=1\n";
    WriteFile(home_.root() + "/kernel.bin", kernel);
    WriteFile(home_.root() + "/net.ini", config);
    const std::string package = home_.root() + "/two.dev";
    uint8_t options[kPackageOptionsSize] = {0xFF, 0xFF, 0xFF, 0xFF};
    options[24] = 2;
    OlvPackage* handle = nullptr;
    ASSERT_EQ(OLVPKG_CreateEx(package.c_str(), options, &handle), 0);
    // Builds one entry: source path at 0, install path at 128, flags at 256. The vector starts
    // zeroed, which terminates both paths, so each must be shorter than 128 bytes; a longer source
    // path would be overwritten by the install path.
    const auto entry = [](const std::string& local, const std::string& install, uint8_t flags) {
        std::vector<uint8_t> e(kPackageEntrySize);
        std::memcpy(e.data(), local.data(), local.size());
        std::memcpy(e.data() + 128, install.data(), install.size());
        e[256] = flags;
        return e;
    };
    ASSERT_EQ(OLVPKG_AddFile(handle, entry(home_.root() + "/kernel.bin", "/boot/kernel", 1).data()),
              0);
    ASSERT_EQ(OLVPKG_AddFile(handle, entry(home_.root() + "/net.ini", "/etc/net.ini", 3).data()),
              0);
    ASSERT_EQ(OLVPKG_Close(handle), 0);

    ASSERT_EQ(session->StartUpdate(package), 0);
    const std::string image = ReceivedImage(sim());
    EXPECT_EQ(image, ReadFile(package));
    const auto files = Unpack(image);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].install_path, "/boot/kernel");
    EXPECT_EQ(files[0].flags, 1u);
    EXPECT_EQ(files[0].content, kernel);
    EXPECT_EQ(files[1].install_path, "/etc/net.ini");
    EXPECT_EQ(files[1].flags, 3u);
    EXPECT_EQ(files[1].content, config);
    ExpectChecksumsByZlib(package);

    // The events are gathered only after the final one has come, since the progress list could
    // still be incomplete before that.
    ASSERT_TRUE(WaitUpgradeEnd(a));
    std::vector<uint32_t> percents;
    uint32_t sent = 0;
    for (const Received& r : a.SessionEvents(NETEVENT_UPGRADE)) {
        ASSERT_TRUE(r.upgrade);
        if (r.upgrade->status == 2) {
            percents.push_back(r.upgrade->percent);
        } else if (r.upgrade->status == 1) {
            // Each status 1 event replaces the value, so the last count remains, while the
            // percentages above are all kept in order.
            sent = r.upgrade->sent;
        }
    }
    EXPECT_EQ(percents, (std::vector<uint32_t>{30, 60, 100}));
    // The count runs 24 bytes past the package itself: 700341 bytes of image give 700365.
    EXPECT_EQ(sent, image.size() + 24);
    const auto last = a.SessionEvents(NETEVENT_UPGRADE).back().upgrade;
    EXPECT_EQ(last->status, 0);
    EXPECT_EQ(last->result, 1u);  // the device's value: it reboots
    EXPECT_EQ(session->StopUpdate(), 0);
}

TEST_F(UpgradeTest, StartFailuresArePostedAndLeaveNoPackage) {
    TestConsumer a;
    auto offline = std::make_shared<CDeviceObj>(DeviceInfo());
    offline->AddConsumer(&a);
    EXPECT_EQ(offline->UpdateFile(home_.root() + "/missing", "/x"), OLVPKG_ERR_SOURCE);
    WriteFile(home_.root() + "/file", "data");
    EXPECT_EQ(offline->UpdateFile(home_.root() + "/file", "/x"), -1);  // no login
    offline.reset();

    auto session = LoggedInSession({&a});
    // Refuses a single request, so that the next UpdateFile gets past this step and fails at a
    // later one.
    SetHandler(Json::Object({{"command", 404}, {"result", 0x80008f0c}, {"times", 1}}));
    EXPECT_EQ(session->UpdateFile(home_.root() + "/file", "/x"), -2);
    ServeUpgrades(sim(), home_.root() + "/sink");
    // The answer is 148 hex digits, 74 bytes, all zero but for byte 10: the 20 leading digits fill
    // bytes 0 to 9, and 0100 is the value 1 with its low byte first.
    SetAnswer(404, "25/0",
              Json::Object({{"hex", std::string(20, '0') + "0100" + std::string(148 - 24, '0')}}));
    EXPECT_EQ(session->UpdateFile(home_.root() + "/file", "/x"), -3);  // port 1: no device
    ASSERT_TRUE(WaitSessionEvent(a, CTRL_EVENT_UPDATE_FAILED, 3));
    for (const Received& r : a.SessionEvents(CTRL_EVENT_UPDATE_FAILED)) {
        // The posted value is -1 whatever the cause; only UpdateFile's return value tells the
        // failures apart.
        EXPECT_EQ(r.lparam, -1);
    }
    EXPECT_TRUE(PackagesIn(home_.settings_folder()).empty());
    EXPECT_TRUE(Logged(704).empty());
}

// The controls hear of an upgrade's end after it happened, when a new
// upgrade of the session may already run: letting go of the ended one's
// login leaves the new one running to its end. Each package goes with the
// end of its own upgrade.
TEST_F(UpgradeTest, AnEndedUpgradeIsReleasedWithoutTheOneStartedSince) {
    ServeUpgrades(sim(), home_.root() + "/sink");
    TestConsumer a;
    auto session = LoggedInSession({&a});
    WriteFile(home_.root() + "/one.bin", "one");
    WriteFile(home_.root() + "/two.bin", "two");
    auto ends = [&] {
        std::vector<int32_t> found;
        for (const Received& r : a.SessionEvents(NETEVENT_UPGRADE)) {
            if (r.upgrade && r.upgrade->status != 1 && r.upgrade->status != 2) {
                found.push_back(r.upgrade->status);
            }
        }
        return found;
    };
    ASSERT_EQ(session->UpdateFile(home_.root() + "/one.bin", "/fw/one"), 0);
    ASSERT_TRUE(PumpUntil([&] { return ends().size() == 1; }));
    // The delay keeps the second upgrade running while the first one's end is handled below.
    SetKnobs("all", Json::Object({{"upgrade", Json::Object({{"delay_ms", 300}})}}));
    ASSERT_EQ(session->UpdateFile(home_.root() + "/two.bin", "/fw/two"), 0);
    // The single package is the second upgrade's: the first one's has already gone with its end.
    EXPECT_EQ(PackagesIn(home_.settings_folder()).size(), 1u);
    session->ReleaseEndedUpdate();  // the first end, handled late
    ASSERT_TRUE(PumpUntil([&] { return ends().size() == 2; }));
    EXPECT_EQ(ends(), (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(PackagesIn(home_.settings_folder()).empty());
    const auto images = sim().WaitFor(Json::Object({{"dir", "in"}, {"command", 704}}), 2, kGuardMs);
    ASSERT_TRUE(images.ok) << images.error;
    // Records come in log order, so index 1 is the second upgrade's image.
    EXPECT_EQ(Unpack(ReadFile(images.result[1]["sink"].AsString()))[0].content, "two");
}

TEST_F(UpgradeTest, TwoSessionsUpgradingAtOnceSendTheirOwnPackages) {
    devicesim::DeviceSimClient other;
    std::string error;
    ASSERT_TRUE(other.Start({}, &error)) << error;
    ServeUpgrades(sim(), home_.root() + "/sink1");
    ServeUpgrades(other, home_.root() + "/sink2");
    // The first device stops reading part way, so its upgrade is still reading
    // its package file while the second upgrade makes and sends its own.
    SetKnobs("all", Json::Object({{"upgrade", Json::Object({{"stall_after", 200000}})}}));
    TestConsumer a;
    TestConsumer b;
    auto first = LoggedInSession({&a});
    CDeviceBaseInfo info = DeviceInfo();
    // The port is part of the registry key, so this makes a session of its own; with the first
    // device's port CreateSession would return the first session.
    info.port = other.tcp_port();
    auto second = CSessionRegistry::Instance().CreateSession(info);
    second->AddConsumer(&b);
    ASSERT_EQ(second->Login(), 0);

    // Equal lengths with different seeds: a mix-up of the two packages shows in the content, not
    // in the size.
    const std::string one = Pattern(900000, 7);
    const std::string two = Pattern(900000, 8);
    WriteFile(home_.root() + "/one.bin", one);
    WriteFile(home_.root() + "/two.bin", two);
    ASSERT_EQ(first->UpdateFile(home_.root() + "/one.bin", "/fw/one"), 0);
    // The second upgrade must not start before the first has stalled, or the two might not
    // overlap.
    ExpectRecords(Json::Object({{"dir", "event"}, {"event", "paused"}}), 1, kGuardMs);
    ASSERT_EQ(second->UpdateFile(home_.root() + "/two.bin", "/fw/two"), 0);
    EXPECT_EQ(PackagesIn(home_.settings_folder()).size(), 2u);  // one each
    // The second image is awaited while the first device is still paused, which shows that neither
    // upgrade waits for the other.
    const std::string image_two = ReceivedImage(other);
    Expect(sim().Call("resume_reading", Json::Object({{"role", "session"}, {"rcvbuf", 1 << 20}})));
    const std::string image_one = ReceivedImage(sim());

    const auto files_one = Unpack(image_one);
    const auto files_two = Unpack(image_two);
    ASSERT_EQ(files_one.size(), 1u);
    ASSERT_EQ(files_two.size(), 1u);
    EXPECT_EQ(files_one[0].install_path, "/fw/one");
    // Comparing inside EXPECT_TRUE keeps 900000 binary bytes out of the message if it fails.
    EXPECT_TRUE(files_one[0].content == one);
    EXPECT_EQ(files_two[0].install_path, "/fw/two");
    EXPECT_TRUE(files_two[0].content == two);

    ASSERT_TRUE(WaitUpgradeEnd(a));
    ASSERT_TRUE(WaitUpgradeEnd(b));
    EXPECT_TRUE(PackagesIn(home_.settings_folder()).empty());  // removed once each upgrade ended
    // The registry and this test each hold the session, so both let go of it before its simulator
    // stops.
    CSessionRegistry::Instance().RemoveSession(info.GetRegistryKey());
    second.reset();
    EXPECT_TRUE(other.Stop());
}

}  // namespace
}  // namespace control_test
