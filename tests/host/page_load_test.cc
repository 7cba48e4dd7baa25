// The WebSocket command server under many pages at once, in this process
// with real controls and the device simulator: pages whose commands wait
// (log-ins to a device that never answers, open choosers) while another
// page is answered, pages that close with commands queued, and the bounds
// on what pages can make the host hold (items, queued pushes, attributes).
// The many pages are the test's own small WebSocket clients; the page that
// measures is the Python client. The test's thread is the UI thread and
// handles messages while it waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/server/play_rtc_server.h"
#include "platform/base/clock.h"
#include "platform/ui/constants.h"
#include "platform/ui/prompts.h"
#include "platform/ui/windows.h"
#include "tests/host/host_fixture.h"
#include "tests/host/host_peers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's (sanitizer/allocator_interface.h, which g++ does not bring).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace host_test {
namespace {

using devicesim::Json;
using Endpoint = CPlayRtcServer::Endpoint;

constexpr char kFence[] = "<GetPlayVersion />";
constexpr char kVersionReply[] = "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />";
constexpr char kCreate[] = "<Create x='10' y='20' width='352' height='308' authid='tab' />";
// Another page's GetPlayVersion is answered within this while the others
// wait: it takes milliseconds, and the faults this guards against stalled it
// 9 s and more (the network library's reply time-out is 10 s) or for as long
// as a chooser stayed open. Three seconds leave room for a loaded 2-core
// machine under the sanitizers.
constexpr int64_t kAnsweredWithinMs = 3000;
// Making a few hundred items (each a window, a control and its player) under
// the sanitizers took 48 s with a suite of 24 programs at once beside a busy
// process per core: the waits for them get more than the usual guard.
constexpr int kManyItemsGuardMs = 150000;

// The process's threads, as the system counts them.
int Threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return -1;
}

// The memory the process holds for its own use: the sanitizers' allocator
// keeps freed memory aside for a while, which the resident size would count.
int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

// A browser tab's connection with a WebSocket client of the test's own
// (RFC 6455: the opening handshake, masked text frames, the server's frames
// read back), light enough for dozens of pages at once.
class RawPage {
public:
    explicit RawPage(uint16_t port, int receive_buffer = 0) : tcp_(port, receive_buffer) {}
    RawPage(const RawPage&) = delete;
    RawPage& operator=(const RawPage&) = delete;

    // The opening handshake; true when the server switched protocols.
    bool Open() {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n";
        if (!Write(request)) {
            return false;
        }
        const uint64_t deadline = platform::MonotonicMicros() + kGuardMs * 1000ull;
        size_t end = std::string::npos;
        // A loaded machine may keep the answer back longer than one receive waits.
        while ((end = received_.find("\r\n\r\n")) == std::string::npos &&
               platform::MonotonicMicros() < deadline && !ended_) {
            Receive(50);
        }
        if (end == std::string::npos || received_.rfind("HTTP/1.1 101", 0) != 0) {
            return false;
        }
        received_.erase(0, end + 4);
        return true;
    }
    // One text message, masked as a client's are.
    bool Send(const std::string& text) {
        const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
        std::string frame = {char(0x81)};
        if (text.size() < 126) {
            frame += char(0x80 | text.size());
        } else if (text.size() < 65536) {
            frame += {char(0x80 | 126), char(text.size() >> 8), char(text.size() & 0xFF)};
        } else {
            frame += char(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame += char(uint64_t(text.size()) >> shift);
            }
        }
        frame.append(reinterpret_cast<const char*>(mask), 4);
        for (size_t i = 0; i < text.size(); ++i) {
            frame += char(text[i] ^ mask[i % 4]);
        }
        return Write(frame);
    }
    // Takes what has arrived; the text messages so far, in order.
    const std::vector<std::string>& Arrived() {
        while (Receive(0)) {
        }
        Parse();
        return texts_;
    }
    size_t Count(const std::string& text) {
        const std::vector<std::string>& texts = Arrived();
        return size_t(std::count(texts.begin(), texts.end(), text));
    }
    // The server has ended the connection.
    bool Ended() {
        Arrived();
        return ended_;
    }
    // The tab goes: the connection ends at once, without a close message.
    void Close() { tcp_.Close(); }

private:
    bool Write(const std::string& bytes) { return tcp_.Send(bytes); }
    // One receive of what is there within timeout_ms; false when nothing came.
    bool Receive(int timeout_ms) {
        pollfd p{tcp_.fd(), POLLIN, 0};
        if (p.fd < 0 || ended_ || poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buffer[65536];
        const ssize_t got = recv(p.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ended_ = true;
            return false;
        }
        received_.append(buffer, size_t(got));
        return true;
    }
    // Whole frames of the server (unmasked, a message possibly in several);
    // a close frame ends the connection.
    void Parse() {
        size_t at = 0;
        for (;;) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(received_.data()) + at;
            const size_t left = received_.size() - at;
            uint64_t length = left >= 2 ? bytes[1] & 0x7F : 0;
            size_t head = 2;
            if (length >= 126) {
                const size_t extra = length == 126 ? 2 : 8;
                length = 0;
                for (size_t i = 0; i < extra && head + i < left; ++i) {
                    length = length << 8 | bytes[head + i];
                }
                head += extra;
            }
            if (left < 2 || left < head || left - head < length) {
                break;
            }
            const int opcode = bytes[0] & 0x0F;
            if (opcode == 1 || opcode == 0) {  // a text message, or its continuation
                message_.append(received_, at + head, length);
                if (bytes[0] & 0x80) {
                    texts_.push_back(std::move(message_));
                    message_.clear();
                }
            } else if (opcode == 8) {
                ended_ = true;
            }
            at += head + length;
        }
        received_.erase(0, at);
    }

    TcpClient tcp_;
    std::string received_;
    std::string message_;  // the fragments of a message so far
    std::vector<std::string> texts_;
    bool ended_ = false;
};

using Pages = std::vector<std::unique_ptr<RawPage>>;

// The choosers' questions, held unanswered until Release (or the end of the
// test, whatever happened), as a person who does not answer yet.
class HeldPrompts {
public:
    HeldPrompts() {
        platform::ui::SetPromptResponder(
            [this](const platform::ui::Prompt&, platform::ui::PromptReply reply) {
                std::lock_guard<std::mutex> hold(lock_);
                if (released_) {
                    reply.Answer(kAnswer);
                } else {
                    held_.push_back(std::move(reply));
                }
            });
    }
    ~HeldPrompts() { Release(); }

    size_t count() {
        std::lock_guard<std::mutex> hold(lock_);
        return held_.size();
    }
    // Answers every question held, and every later one at once.
    void Release() {
        std::vector<platform::ui::PromptReply> held;
        {
            std::lock_guard<std::mutex> hold(lock_);
            released_ = true;
            held.swap(held_);
        }
        for (const platform::ui::PromptReply& reply : held) {
            reply.Answer(kAnswer);
        }
    }

private:
    static inline const platform::ui::PromptAnswer kAnswer{platform::ui::kIdOk, kChosenPath};

    std::mutex lock_;
    std::vector<platform::ui::PromptReply> held_;
    bool released_ = false;
};

class PageLoadTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        ServerConfig config;
        config.ports = {0, 0, 0, 0, 0, 0};
        config.certificate_folder = home().root() + "/external";
        ASSERT_TRUE(MakeCertificates(config.certificate_folder));
        server_ = std::make_unique<CPlayRtcServer>(config);
        ASSERT_EQ(server_->Start(&dialog()), 0);
        ASSERT_EQ(server_->WaitListening(kGuardMs), 0);
        // The browser caught under the pages' authid: no "Create" waits for
        // it to come in front.
        MakeBrowser({0, 0, 800, 600});
        dialog().CatchWebHandle("tab");
        calls().SetBeforeCall([this](platform::com::DispId id) {
            logins_started_ += id == 11;
            preview_stops_started_ += id == 13;
        });
    }
    void TearDown() override {
        prompts_.reset();
        if (server_) {
            // The server stops on another thread while this one handles messages.
            std::atomic<bool> stopped{false};
            std::thread stopper([&] {
                server_->Stop();
                stopped = true;
            });
            WaitFor([&] { return stopped.load(); });
            stopper.join();
            server_.reset();
        }
        HostTest::TearDown();
    }

    uint16_t port() const { return server_->Port(Endpoint::kWs); }

    Pages Connect(int count, int receive_buffer = 0) {
        Pages pages;
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<RawPage>(port(), receive_buffer));
            EXPECT_TRUE(pages.back()->Open()) << "page " << i;
        }
        return pages;
    }
    // Pages connected, each with its item and the commands of its own
    // (text by page), done.
    Pages OpenPages(int count, const std::function<std::string(int)>& commands = {},
                    int receive_buffer = 0, int timeout_ms = kGuardMs) {
        Pages pages = Connect(count, receive_buffer);
        for (int i = 0; i < count; ++i) {
            Send(*pages[i], {kCreate, commands ? commands(i) : ""});
        }
        EXPECT_TRUE(WaitFences(pages, 1, timeout_ms)) << "the pages' items were not all made";
        return pages;
    }
    // The messages, then a fence.
    static void Send(RawPage& page, const std::vector<std::string>& messages) {
        for (const std::string& message : messages) {
            if (!message.empty()) {
                page.Send(message);
            }
        }
        page.Send(kFence);
    }
    bool WaitFence(RawPage& page, size_t count) {
        return WaitFor([&] { return page.Count(kVersionReply) >= count; });
    }
    // Every page has received count fences at least.
    bool WaitFences(Pages& pages, size_t count, int timeout_ms = kGuardMs) {
        return WaitFor(
            [&] {
                return std::all_of(pages.begin(), pages.end(),
                                   [&](const std::unique_ptr<RawPage>& p) {
                                       return p->Count(kVersionReply) >= count;
                                   });
            },
            timeout_ms);
    }
    // The measuring page: the Python client, connected.
    std::unique_ptr<WsPeer> Probe() {
        auto probe = std::make_unique<WsPeer>("ws://127.0.0.1:" + std::to_string(port()) + "/");
        std::optional<Json> handshake;
        WaitFor([&] { return (handshake = probe->TryRecord()).has_value(); });
        EXPECT_TRUE(handshake && (*handshake)["status"].AsInt() == 101);
        return probe;
    }
    // The time the probe's GetPlayVersion takes to be answered, in ms (the
    // guard's when it is not).
    int64_t ProbeMs(WsPeer& probe) {
        const uint64_t start = platform::MonotonicMicros();
        probe.Send(kFence);
        std::optional<Json> reply;
        WaitFor([&] { return (reply = probe.TryRecord()).has_value(); });
        EXPECT_TRUE(reply && (*reply)["text"].AsString() == kVersionReply);
        return int64_t(platform::MonotonicMicros() - start) / 1000;
    }
    int SimulatorCounter(const char* name) { return Expect(sim().Call("counters"))[name].AsInt(); }
    // The device takes connections and leaves every log-in unanswered.
    void NeverAnswerLogins() {
        Expect(sim().Call("set_handler", Json::Object({{"command", 101}, {"action", "none"}})));
    }
    // Ends the device's log-in connections: the log-ins waiting on them fail.
    void EndLogins() {
        Expect(sim().Call("kill", Json::Object({{"role", "session"}, {"how", "reset"}})));
    }
    std::string Login(const std::string& authid = "") const {
        return "<Login serverip='127.0.0.1' serverport='" + std::to_string(sim_port()) + "'" +
               (authid.empty() ? "" : " authid='" + authid + "'") + " />";
    }
    size_t CreatesMade() {
        for (const RecordedCall& call : calls().Take()) {
            creates_made_ += call.id == 22;  // SetPlayType, once for each item made
        }
        return creates_made_;
    }

    // When the pages go: once their choosers are open, or as they open.
    enum class Going { kOnceOpen, kAtOnce };

    // Pages, each with its item and a chooser (of a folder or a file, in
    // turn) that nobody answers, go: every chooser ends as if cancelled, and
    // the pages' windows, the choosers' threads and the items' places go at
    // once, so that a new page's "Create" makes an item.
    void CloseWithChoosersOpen(int count, Going going, int timeout_ms) {
        prompts_ = std::make_unique<HeldPrompts>();
        Pages pages = OpenPages(count, {}, 0, timeout_ms);
        ASSERT_EQ(dialog().Items().size(), size_t(count));
        const int threads = Threads();
        for (int i = 0; i < count; ++i) {
            Send(*pages[i], {i % 2 ? "<GetSelectFile filter='All|*.*' />" : "<GetSelectPath />"});
        }
        if (going == Going::kOnceOpen) {
            ASSERT_TRUE(WaitFor([&] { return prompts_->count() == size_t(count); }, timeout_ms))
                << prompts_->count() << " choosers open";
        }
        for (auto& page : pages) {
            page->Close();
        }
        EXPECT_TRUE(WaitFor(
            [&] {
                return dialog().Items().empty() && platform::ui::GetChildren(browser()).empty() &&
                       Threads() <= threads;
            },
            timeout_ms))
            << dialog().Items().size() << " items, " << platform::ui::GetChildren(browser()).size()
            << " windows, " << Threads() << " threads of " << threads;
        Pages later = OpenPages(1);
        EXPECT_EQ(dialog().Items().size(), 1u);
        EXPECT_EQ(later[0]->Arrived(), std::vector<std::string>{kVersionReply});
    }

    static constexpr char kIdentity[] = "<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />";

    std::unique_ptr<CPlayRtcServer> server_;
    std::unique_ptr<HeldPrompts> prompts_;
    std::atomic<int> logins_started_{0};         // the control's Login calls
    std::atomic<int> preview_stops_started_{0};  // its StopPreview calls
    size_t creates_made_ = 0;
};

// Fifty pages log in to one device that never answers: the first log-in
// waits for the device, the others of that device wait for the first, and
// none holds a thread of the command pool, so that another page is answered
// at once. Once the device hangs up, every one fails with the first.
TEST_F(PageLoadTest, LoginsWaitingForOneDeviceHoldNoCommandThread) {
    NeverAnswerLogins();
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = OpenPages(50, [](int) { return kIdentity; });
    for (auto& page : pages) {
        Send(*page, {Login()});
    }
    EXPECT_TRUE(WaitFor([&] { return logins_started_ == 50; })) << logins_started_;
    FromClient(101);
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    EndLogins();
    EXPECT_TRUE(WaitFences(pages, 2));
    EXPECT_EQ(Logged(101).size(), 1u) << "the log-ins of one device share the first";
}

// Fifty pages log in to fifty devices (sessions apart, by their authids)
// that never answer: each log-in waits on a thread of its own.
TEST_F(PageLoadTest, LoginsWaitingForFiftyDevicesHoldNoCommandThread) {
    NeverAnswerLogins();
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = OpenPages(50, [](int) { return kIdentity; });
    for (size_t i = 0; i < pages.size(); ++i) {
        Send(*pages[i], {Login("device-" + std::to_string(i))});
    }
    EXPECT_TRUE(WaitFor([&] { return Logged(101).size() >= 50; }))
        << "the log-ins did not all start";
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    EndLogins();
    EXPECT_TRUE(WaitFences(pages, 2));
}

// Eight pages each open a folder chooser that nobody answers yet: another
// page is answered meanwhile; answered, each chooser's page hears its path.
TEST_F(PageLoadTest, OpenChoosersHoldNoCommandThread) {
    prompts_ = std::make_unique<HeldPrompts>();
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = OpenPages(8);
    for (auto& page : pages) {
        Send(*page, {"<GetSelectPath />"});
    }
    EXPECT_TRUE(WaitFor([&] { return prompts_->count() == pages.size(); }));
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    prompts_->Release();
    EXPECT_TRUE(WaitFences(pages, 2));
    for (auto& page : pages) {
        EXPECT_EQ(page->Count("<GetSelectPath path='" + std::string(kChosenPathInReply) + "' />"),
                  1u);
    }
}

TEST_F(PageLoadTest, ChoosersOfPagesThatGoEndAndTheirItemsGoAtOnce) {
    CloseWithChoosersOpen(8, Going::kOnceOpen, kGuardMs);
}

// A chooser that opens only after its page has gone ends as well.
TEST_F(PageLoadTest, ChoosersOfPagesThatGoAsTheyOpenEndToo) {
    CloseWithChoosersOpen(32, Going::kAtOnce, kGuardMs);
}

// The server stops while pages' choosers are open: their pages go, and the
// choosers with them, so that nothing waits for a person.
TEST_F(PageLoadTest, AServerThatStopsEndsOpenChoosers) {
    prompts_ = std::make_unique<HeldPrompts>();
    Pages pages = OpenPages(4);
    for (auto& page : pages) {
        Send(*page, {"<GetSelectPath />"});
    }
    ASSERT_TRUE(WaitFor([&] { return prompts_->count() == pages.size(); }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server_->Stop();
        stopped = true;
    });
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); })) << "the server waits for its choosers";
    prompts_->Release();  // whatever happened
    WaitFor([&] { return stopped.load(); });
    stopper.join();
    EXPECT_TRUE(WaitFor([&] { return dialog().Items().empty(); }))
        << dialog().Items().size() << " items";
}

// As many pages as the program holds items, gone with their choosers open,
// leave none of its places taken.
TEST_F(PageLoadTest, TheProgramHoldsAtMost256ItemsAlsoOfPagesThatWentWithChoosersOpen) {
    CloseWithChoosersOpen(CommandSession::kMaxProcessItems, Going::kOnceOpen, kManyItemsGuardMs);
}

// A page sends 300 "Create" and goes while they run: the ones that have not
// started make nothing, and its items close.
TEST_F(PageLoadTest, AClosedPagesCreatesThatHaveNotStartedMakeNothing) {
    Pages pages = OpenPages(1);
    for (int i = 0; i < 300; ++i) {
        pages[0]->Send(kCreate);
    }
    ASSERT_TRUE(WaitFor([&] { return CreatesMade() >= 4; }));
    pages[0]->Close();
    const size_t made_when_closed = CreatesMade();
    EXPECT_TRUE(WaitFor([&] { return dialog().Items().empty(); }))
        << dialog().Items().size() << " items";
    EXPECT_LE(CreatesMade(), made_when_closed + 1) << "at most the one in flight";
}

// Twenty pages each send three log-ins to devices that never answer and go
// while the first waits: the device hears of no log-in after that.
TEST_F(PageLoadTest, AClosedPagesLoginsThatHaveNotStartedConnectNowhere) {
    NeverAnswerLogins();
    Pages pages = OpenPages(20, [](int) { return kIdentity; });
    for (size_t i = 0; i < pages.size(); ++i) {
        for (int times = 0; times < 3; ++times) {
            pages[i]->Send(Login("device-" + std::to_string(i)));
        }
    }
    EXPECT_TRUE(WaitFor([&] { return Logged(101).size() >= 20; }));
    for (auto& page : pages) {
        page->Close();
    }
    const int accepted = SimulatorCounter("accepted");
    EndLogins();
    EXPECT_TRUE(WaitFor([&] { return dialog().Items().empty(); }))
        << dialog().Items().size() << " items";
    EXPECT_EQ(SimulatorCounter("accepted"), accepted);
}

// A page that sends 200 "Create" holds 64 items: the others are refused,
// each with a reply that says why. The memory the host takes is that of 64
// items (the guard is 80: 200 without the cap), and another page is
// answered meanwhile.
TEST_F(PageLoadTest, APageHoldsAtMost64Items) {
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = OpenPages(1);
    RawPage& page = *pages[0];
    const int64_t before = HeapInUse();
    Send(page, std::vector<std::string>(8, kCreate));
    ASSERT_TRUE(WaitFences(pages, 2));
    const int64_t item = (HeapInUse() - before) / 8;
    Send(page, std::vector<std::string>(191, kCreate));
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    EXPECT_TRUE(WaitFences(pages, 3, kManyItemsGuardMs));
    EXPECT_EQ(dialog().Items().size(), 64u);
    EXPECT_EQ(page.Count("<Create error='a page may hold 64 items' />"), 200u - 64);
    EXPECT_LT(HeapInUse() - before, 80 * item) << item << " bytes an item";
    // "Destroy" gives a place back.
    Send(page, {"<Destroy />", kCreate, kCreate});
    EXPECT_TRUE(WaitFences(pages, 4));
    EXPECT_EQ(page.Count("<Create error='a page may hold 64 items' />"), 200u - 64 + 1);
}

// The program holds 256 items at most, of all pages together: four pages of
// 64 fill it, and a fifth page's "Create" is refused until a place is free.
TEST_F(PageLoadTest, TheProgramHoldsAtMost256Items) {
    constexpr char kRefused[] = "<Create error='the program may hold 256 items' />";
    Pages pages = OpenPages(4);
    for (auto& page : pages) {
        Send(*page, std::vector<std::string>(63, kCreate));
    }
    ASSERT_TRUE(WaitFences(pages, 2, kManyItemsGuardMs));
    ASSERT_EQ(dialog().Items().size(), 256u);
    Pages fifth = Connect(1);
    Send(*fifth[0], {kCreate});
    EXPECT_TRUE(WaitFence(*fifth[0], 1));
    EXPECT_EQ(fifth[0]->Count(kRefused), 1u);
    Send(*pages[0], {"<Destroy />"});
    ASSERT_TRUE(WaitFence(*pages[0], 3));
    Send(*fifth[0], {kCreate, kCreate});
    EXPECT_TRUE(WaitFence(*fifth[0], 2));
    EXPECT_EQ(fifth[0]->Count(kRefused), 2u);
    // A page gone, its places are free.
    pages[1]->Close();
    EXPECT_TRUE(WaitFor([&] { return dialog().Items().size() == 256u - 64; }));
    Send(*fifth[0], {kCreate});
    EXPECT_TRUE(WaitFence(*fifth[0], 3));
    EXPECT_EQ(fifth[0]->Count(kRefused), 2u);
}

// Eight pages ask at once for twice the pixels the program's items may hold
// (16 screens, here full-HD ones): 16 browser-sized items get them, whether
// the pages "Create" them so or grow empty ones by "ResizePreview", and each
// command beyond is refused with a reply that says so. Pages that go give
// their items' pixels back.
TEST_F(PageLoadTest, PagesAtOnceTakeAtMost16ScreensOfItemPixels) {
    MakeBrowser({0, 0, 1920, 1080});  // items of 1908 x 1068: 16 fit, not 17
    dialog().CatchWebHandle("tab");
    const struct {
        const char* command;
        std::vector<std::string> messages;
        size_t items;
    } kWays[] = {
        {"Create", {"<Create x='0' y='0' width='16000' height='16000' authid='tab' />"}, 16},
        {"ResizePreview",
         {"<Create x='0' y='0' width='0' height='0' authid='tab' />",
          "<ResizePreview x='0' y='0' width='16000' height='16000' />"},
         32},
    };
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.command);
        const std::string refused = std::string("<") + way.command +
                                    " error='the program may hold 16 screenfuls of items' />";
        Pages pages = Connect(8);
        for (auto& page : pages) {
            std::vector<std::string> messages;
            for (int i = 0; i < 4; ++i) {
                messages.insert(messages.end(), way.messages.begin(), way.messages.end());
            }
            Send(*page, messages);
        }
        ASSERT_TRUE(WaitFences(pages, 1, kManyItemsGuardMs));
        size_t refusals = 0;
        for (auto& page : pages) {
            const size_t count = page->Count(refused);
            EXPECT_EQ(page->Arrived().size(), count + 1);  // and the fence's reply
            refusals += count;
        }
        EXPECT_EQ(refusals, 16u);
        EXPECT_EQ(dialog().Items().size(), way.items);
        for (auto& page : pages) {
            page->Close();
        }
        EXPECT_TRUE(WaitFor([&] { return dialog().Items().empty(); }))
            << dialog().Items().size() << " items";
    }
}

// Twelve pages that never read have their items push 200 OSD texts of 64
// KiB each (12.5 MiB a page, 150 MiB together): what waits for them stays
// within the bound of all pages' queues (32 MiB; the guard is 64 MiB), the
// pages over their share cut. A page that reads receives every push, and
// another page is answered while the queues are full.
TEST_F(PageLoadTest, PagesThatNeverReadHoldBoundedQueuesTogether) {
    constexpr int kPushes = 200;
    const std::string osd = "<OSD text='" + std::string(64 * 1024 - 16, 'o') + "' />";
    std::unique_ptr<WsPeer> probe = Probe();
    Pages silent = OpenPages(
        12, [](int) { return "<SetOsdCallBack />"; }, 4096);
    Pages reading = OpenPages(1, [](int) { return "<SetOsdCallBack />"; });
    const std::vector<ItemPtr> items = dialog().Items();
    ASSERT_EQ(items.size(), 13u);
    const int64_t before = HeapInUse();
    // Round by round, the reading page taking each before the next: a page
    // that reads holds the least, even when the machine starves its reader.
    for (int i = 0; i < kPushes; ++i) {
        for (const ItemPtr& item : items) {
            item->OnOsdParamChange(osd);
        }
        ASSERT_TRUE(WaitFor([&] { return reading[0]->Count(osd) > size_t(i); }))
            << "round " << i << ": " << reading[0]->Count(osd) << " arrived";
    }
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    Send(*reading[0], {});  // after every push
    EXPECT_TRUE(WaitFences(reading, 2));
    const int64_t held = HeapInUse() - before;
    EXPECT_LT(held, 64 << 20);
    EXPECT_EQ(reading[0]->Count(osd), size_t(kPushes));
    EXPECT_FALSE(reading[0]->Ended());
    EXPECT_TRUE(WaitFor([&] {
        return std::any_of(silent.begin(), silent.end(),
                           [](const std::unique_ptr<RawPage>& p) { return p->Ended(); });
    })) << "no page was cut";
}

// A command element of 7,500 distinct attributes (no command reads more
// than six) costs the parser's check for a name given twice a long time:
// sixteen pages send twenty each, which are refused without a reply and
// without keeping another page waiting. 32 attributes are still a command.
TEST_F(PageLoadTest, CommandsOfThousandsOfAttributesAreRefused) {
    auto element = [](int attributes) {
        std::string text = "<GetPlayVersion";
        for (int i = 0; i < attributes; ++i) {
            text += std::string(" ") + char('a' + i / 676) + char('a' + i / 26 % 26) +
                    char('a' + i % 26) + "=''";
        }
        return text + " />";
    };
    const std::string flood = element(7500);
    ASSERT_LE(flood.size(), RtcConnection::kMaxMessage);
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = Connect(16);
    for (auto& page : pages) {
        Send(*page, std::vector<std::string>(20, flood));
    }
    EXPECT_LT(ProbeMs(*probe), kAnsweredWithinMs);
    EXPECT_TRUE(WaitFences(pages, 1));
    for (auto& page : pages) {
        EXPECT_EQ(page->Count(kVersionReply), 1u) << "a refused command was answered";
    }
    Send(*pages[0], {element(32), element(33)});
    EXPECT_TRUE(WaitFence(*pages[0], 3));
    EXPECT_EQ(pages[0]->Count(kVersionReply), 3u) << "32 attributes answered, 33 not";
}

enum class DeviceWait { kPreviewStart, kUpgradeStart };

const char* NameOf(DeviceWait wait) {
    return wait == DeviceWait::kPreviewStart ? "Preview" : "Upgrade";
}

void PrintTo(DeviceWait wait, std::ostream* out) {
    *out << NameOf(wait);
}

class DeviceWaitTest : public PageLoadTest, public ::testing::WithParamInterface<DeviceWait> {};

// Two pages show one device. The device takes one page's preview start (or
// upgrade start) and never answers it; meanwhile the other page goes, and
// its item, whose preview runs, closes on the window thread at once: a
// third page's Create and GetPlayVersion are answered within the guard,
// counted from the moment the page went.
TEST_P(DeviceWaitTest, AnotherPageOfTheDeviceGoesAtOnce) {
    const bool preview = GetParam() == DeviceWait::kPreviewStart;
    const std::string image = home().root() + "/image.dev";
    control_test::WriteFile(image, "ABUF" + std::string(2000, 'i'));
    std::unique_ptr<WsPeer> probe = Probe();
    Pages pages = OpenPages(2, [](int) { return kIdentity; });
    Send(*pages[0], {Login(), "<StartPreview ch='0' stream='0' />"});
    Send(*pages[1], {Login()});
    ASSERT_TRUE(WaitFences(pages, 2));
    FromClient(102);
    const uint16_t request = preview ? 102 : 404;  // the preview's open, the upgrade port's read
    Expect(sim().Call("set_handler", Json::Object({{"command", request}, {"action", "none"}})));
    Send(*pages[1], {preview ? "<StartPreview ch='1' stream='0' />"
                             : "<UpdateSys file='" + UrlEncode(image) + "' />"});
    const size_t heard = preview ? 2 : 1;
    ASSERT_TRUE(WaitFor([&] { return Logged(request).size() >= heard; }));  // the start waits

    const uint64_t start = platform::MonotonicMicros();
    pages[0]->Close();
    EXPECT_TRUE(WaitFor([&] { return preview_stops_started_ > 0; }));
    probe->Send(kCreate);
    ProbeMs(*probe);
    EXPECT_LT(int64_t(platform::MonotonicMicros() - start) / 1000, kAnsweredWithinMs);
    EXPECT_TRUE(WaitFor([&] { return dialog().Items().size() == 2; }))
        << dialog().Items().size() << " items";
    EXPECT_EQ(pages[1]->Count(kVersionReply), 2u) << "the device answered";

    // The device hangs up: the waiting command ends.
    Expect(sim().Call("kill",
                      Json::Object({{"role", preview ? "preview" : "session"}, {"how", "reset"}})));
    EXPECT_TRUE(WaitFence(*pages[1], 3));
}

INSTANTIATE_TEST_SUITE_P(Starts, DeviceWaitTest,
                         ::testing::Values(DeviceWait::kPreviewStart, DeviceWait::kUpgradeStart),
                         [](const ::testing::TestParamInfo<DeviceWait>& info) {
                             return std::string(NameOf(info.param));
                         });

}  // namespace
}  // namespace host_test
