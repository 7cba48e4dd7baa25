// Message assembly without sockets: a model of the transport's receive buffer
// feeds the assembler the way the receive thread does (read into the free
// room, present every unconsumed byte, drop what was consumed).
#include "netsdk/wire/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "netsdk/olvnetsdk.h"
#include "netsdk/wire/byte_order.h"
#include "tests/netsdk/own_status.h"
#include "tests/support/on_stack.h"
#include "tests/support/xml_texts.h"
#include "util/vxml.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocator interface, for which GCC ships no header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                              void (*freed)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* block);
}
// Switches in HeapPeak and the body of the heap test. Without a sanitizer's runtime the functions
// above have no definition to link to, and the test is skipped.
#define LUMO_HEAP_HOOKS 1
#else
#define LUMO_HEAP_HOOKS 0
#endif

namespace netsdk_test {
namespace {

using NETSDK::CFrameAssembler;
using NETSDK::CMessageSink;
using NETSDK::DeviceMessageHeader;

// The defaulted comparison covers every field, the payload bytes included.
struct Received {
    uint16_t command;
    uint8_t flags;
    uint32_t value;
    std::vector<uint8_t> payload;
    bool operator==(const Received&) const = default;
};

// Copies each payload, because the pointer may lead into a receive buffer that is moved and
// refilled after the call.
class RecordingSink : public CMessageSink {
public:
    int OnMessage(const DeviceMessageHeader& header, const uint8_t* payload,
                  uint32_t length) override {
        messages.push_back({header.command, header.flags, header.value,
                            std::vector<uint8_t>(payload, payload + length)});
        // The message is recorded before the error is returned. After FailAfter(1) the first
        // message returns 0, and the second is kept as well but returns -7. The initial -1 means
        // no failure at all.
        return fail_after_ >= 0 && static_cast<int>(messages.size()) > fail_after_ ? -7 : 0;
    }
    void FailAfter(int count) { fail_after_ = count; }

    std::vector<Received> messages;

private:
    int fail_after_ = -1;
};

// The header's length counts the payload alone, so a message with an empty payload is 24 bytes on
// the wire with length 0. The magic is a parameter only so that a test can spoil it.
std::vector<uint8_t> Message(uint16_t command, const std::vector<uint8_t>& payload,
                             uint8_t flags = 0, uint32_t value = 0,
                             uint32_t magic = NETSDK::kMessageMagic) {
    std::vector<uint8_t> bytes(NETSDK::kHeaderSize);
    DeviceMessageHeader header;
    header.magic = magic;
    header.length = static_cast<uint32_t>(payload.size());
    header.command = command;
    header.flags = flags;
    header.value = value;
    header.Encode(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// The i / 251 term breaks the period of 256 that i * 7 has in a byte: position 0 holds 0, and
// position 256 holds 1 (1792 + 1, cut to a byte). A piece that lands a multiple of 256 away from
// its place therefore shows up in a comparison.
std::vector<uint8_t> Counter(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

// The bytes carry no terminator, and zero bytes inside the text are kept.
std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Counts the messages, without a copy: the payload of a gathered one may be 64 MiB.
class CountingSink : public CMessageSink {
public:
    enum class Payloads { kInPlace, kGathered };
    explicit CountingSink(Payloads payloads = Payloads::kInPlace) : payloads_(payloads) {}

    int OnMessage(const DeviceMessageHeader&, const uint8_t* payload, uint32_t length) override {
        ++messages;
        this->length = length;
        // The byte after the payload is read only when the test expects a gathered message. A
        // payload delivered in place may end where the buffer ends, and reading on would leave it.
        terminated = payloads_ == Payloads::kGathered && payload[length] == 0;
        return 0;
    }

    size_t messages = 0;
    uint32_t length = 0;
    bool terminated = false;  // a gathered payload is followed by a zero byte

private:
    Payloads payloads_;
};

#if LUMO_HEAP_HOOKS
// The most bytes the heap held at once while it lived, beyond what it held at
// its start. The sanitizer's hooks cannot be taken out: they are installed
// once and count while a measure lives.
class HeapPeak {
public:
    // The counters are static, so one measure may live at a time. They are cleared before counting
    // is switched on, or an allocation by another thread could be wiped out in between.
    HeapPeak() {
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(Allocated, Freed) != 0;
        EXPECT_TRUE(installed);
        held_ = 0;
        peak_ = 0;
        counting_ = true;
    }
    ~HeapPeak() { counting_ = false; }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    size_t bytes() const { return size_t(std::max<long>(peak_, 0)); }

private:
    static void Allocated(const volatile void*, size_t size) {
        if (counting_) {
            // Takes the total as this thread's own addition left it, in one atomic step, so a high
            // point is not lost when threads allocate at once.
            const long held = held_ += long(size);
            // Raises the peak to at least held. A failed exchange reloads peak with the current
            // value, so the loop either tries again or stops because another thread has stored a
            // higher one.
            for (long peak = peak_; held > peak && !peak_.compare_exchange_weak(peak, held);) {
            }
        }
    }
    static void Freed(const volatile void* block) {
        if (counting_) {
            // Blocks allocated before the measure began are subtracted too, so the balance can
            // drop below zero. The peak starts at zero and is only raised.
            held_ -= long(__sanitizer_get_allocated_size(block));
        }
    }

    static inline std::atomic<bool> counting_{false};
    static inline std::atomic<long> held_{0};
    static inline std::atomic<long> peak_{0};
};
#endif

// The receive buffer of one connection, fed in writes of chosen sizes.
class ReceiveBuffer {
public:
    // The sink is not owned and must outlive the buffer. A null sink is passed on to the assembler
    // as it is.
    ReceiveBuffer(uint32_t capacity, CMessageSink* sink)
        : capacity_(capacity), buffer_(capacity), sink_(sink) {}

    // 0, or the first error of the assembler.
    int Feed(const uint8_t* data, size_t length) {
        while (length > 0) {
            // With a full buffer the next read would take 0 bytes and the loop would never end, so
            // an assembler that leaves a full buffer untouched is reported as a failure.
            if (held_ == capacity_) {
                ADD_FAILURE() << "receive buffer full and nothing consumed";
                return -1;
            }
            const size_t take = std::min<size_t>(length, capacity_ - held_);
            std::memcpy(buffer_.data() + held_, data, take);
            held_ += static_cast<uint32_t>(take);
            data += take;
            length -= take;
            uint32_t consumed = 0;
            const int result =
                assembler_.Assemble(buffer_.data(), held_, capacity_, sink_, &consumed);
            // Leaves the buffer as it is: an error ends the connection, so nothing may be fed
            // after it.
            if (result != 0) {
                return result;
            }
            EXPECT_LE(consumed, held_);
            // Moves the unconsumed rest to the front; the ranges may overlap, hence memmove. With
            // 100 bytes held and 24 consumed, 76 bytes move and 24 are free for the next read.
            std::memmove(buffer_.data(), buffer_.data() + consumed, held_ - consumed);
            held_ -= consumed;
        }
        return 0;
    }

    uint32_t held() const { return held_; }
    bool holds_partial() const { return assembler_.HoldsPartial(); }

private:
    uint32_t capacity_;
    std::vector<uint8_t> buffer_;
    uint32_t held_ = 0;
    CMessageSink* sink_;
    CFrameAssembler assembler_;
};

struct WritePattern {
    const char* name;
    size_t low;  // write sizes drawn from [low, high]; 0: everything in one write
    size_t high;

    friend void PrintTo(const WritePattern& p, std::ostream* out) { *out << p.name; }
};

class AssemblyTest
    : public ::testing::TestWithParam<std::tuple<WritePattern, uint32_t /*capacity*/>> {};

// The sizes sit around the limits of the larger buffer: a payload of 65536 - 24 makes a message
// that just fills it, one byte more no longer fits, and 131072 and 200000 take several buffers.
// One payload is as long as a header, and one with flags 0x11 holds broken XML that must come
// through unchecked.
std::vector<std::vector<uint8_t>> Stream() {
    return {
        Message(400, {}),
        Message(401, Counter(40), 0, 0x11223344),
        Message(417, Counter(NETSDK::kHeaderSize)),
        Message(404, Text("<a x=\"1\"><b/></a>"), NETSDK::kFlagXml),
        Message(404, Text("<not xml"), 0x11),
        Message(200, Counter(200000), 0, 7),
        Message(200, Counter(65536 - NETSDK::kHeaderSize)),
        Message(200, Counter(65536 - NETSDK::kHeaderSize + 1)),
        Message(415, Counter(1)),
        Message(200, Counter(131072)),
        Message(714, Counter(4)),
    };
}

// Sends one stream in differently sized writes and expects identical messages each time, so where
// a write happens to end must not matter, even in the middle of a header.
TEST_P(AssemblyTest, DeliversTheSameMessagesWhateverTheWritePattern) {
    const auto& [pattern, capacity] = GetParam();
    std::vector<uint8_t> wire;
    std::vector<Received> expected;
    for (const auto& message : Stream()) {
        wire.insert(wire.end(), message.begin(), message.end());
        DeviceMessageHeader header = DeviceMessageHeader::Decode(message.data());
        expected.push_back(
            {header.command, header.flags, header.value,
             std::vector<uint8_t>(message.begin() + NETSDK::kHeaderSize, message.end())});
    }
    RecordingSink sink;
    ReceiveBuffer buffer(capacity, &sink);
    // A fixed seed makes the write sizes the same on every run, so a failure can be repeated.
    std::mt19937 random(4242);
    for (size_t at = 0; at < wire.size();) {
        size_t size = wire.size() - at;
        if (pattern.low > 0) {
            // The drawn size is cut to what is left, so the last write ends exactly at the end of
            // the stream.
            size = std::min(
                size, std::uniform_int_distribution<size_t>(pattern.low, pattern.high)(random));
        }
        ASSERT_EQ(buffer.Feed(wire.data() + at, size), 0) << "at byte " << at;
        at += size;
    }
    // Both places where bytes can wait must be empty: the receive buffer and the assembler's own
    // store for a message too long for it.
    EXPECT_EQ(buffer.held(), 0u);
    EXPECT_FALSE(buffer.holds_partial());
    ASSERT_EQ(sink.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(sink.messages[i] == expected[i]) << "message " << i;
    }
}

// The capacity decides how a message travels. With 65536 most of the stream fits the buffer and
// only the longest messages are gathered; with 100 the small ones still fit (40 + 24 = 64 bytes),
// and those of 65536 bytes and more all have to be gathered.
INSTANTIATE_TEST_SUITE_P(Patterns, AssemblyTest,
                         ::testing::Combine(::testing::Values(WritePattern{"coalesced", 0, 0},
                                                              WritePattern{"single_bytes", 1, 1},
                                                              WritePattern{"dribbled", 1, 37},
                                                              WritePattern{"random", 1, 70000},
                                                              WritePattern{"large", 60000, 140000}),
                                            ::testing::Values(65536u, 100u)),
                         [](const auto& info) {
                             // Gives names such as random_100, which have to be unique within the
                             // suite.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Single calls of the assembler on prepared buffers.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Passed to the assembler apart from the number of bytes, so a case can present more bytes
    // than its capacity allows.
    uint32_t capacity;
    int expected;
    // Messages that reach the sink before the error: a good message in front of a bad one is still
    // delivered.
    size_t delivered;

    friend void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Overwrites the length at offset 4 and leaves the payload alone, so the header announces a
// different size from the one that follows.
std::vector<uint8_t> WithLength(std::vector<uint8_t> message, uint32_t length) {
    NETSDK::StoreU32(message.data() + 4, length);
    return message;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// On the stack of the receive thread, which checks XML payloads.
TEST_P(MalformedTest, EndsTheConnectionWithTheRightCode) {
    const MalformedCase& c = GetParam();
    RecordingSink sink;
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    int result = 0;
    ASSERT_TRUE(test_support::RunOnParsingStack([&] {
        // The results are written into locals of the test by reference and read once the call on
        // the other stack has returned, which the surrounding assertion confirms.
        result = assembler.Assemble(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
                                    c.capacity, &sink, &consumed);
    }));
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(sink.messages.size(), c.delivered);
    // Holds for every case: neither a refused message nor a delivered one may leave gathered bytes
    // behind.
    EXPECT_FALSE(assembler.HoldsPartial());
}

// The length 0xFFFFFFF0 plus 24 becomes 8 in 32 bits, so a sum taken before the range check would
// look tiny. The text with a zero byte is built with its length of 8 because a string made from
// the literal alone would stop at the zero. The 21,000 open tags take 63,000 bytes and so still
// fit one receive buffer. The encrypted case has the same broken text as bad_xml but is delivered,
// because its flags keep it from being parsed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(
        MalformedCase{"bad_magic", Message(401, Counter(40), 0, 0, 0x7788), 65536, NETERR_BAD_MAGIC,
                      0},
        MalformedCase{"bad_magic_after_good",
                      Joined({Message(400, {}), Message(400, {}, 0, 0, 0x8878)}), 65536,
                      NETERR_BAD_MAGIC, 1},
        // length + 24 wraps in 32 bits; nothing may be allocated for it
        MalformedCase{"huge_length", WithLength(Message(200, Counter(65536 - 24)), 0xFFFFFFF0),
                      65536, NETERR_BAD_MESSAGE, 0},
        MalformedCase{
            "over_the_cap",
            WithLength(Message(200, Counter(100)), CFrameAssembler::kMaxMessageLength + 1), 65536,
            NETERR_BAD_MESSAGE, 0},
        MalformedCase{"more_than_the_buffer_holds", Cut(Message(200, Counter(300)), 250), 200,
                      NETERR_BAD_MESSAGE, 0},
        MalformedCase{"bad_xml", Message(404, Text("<a><b></a>"), NETSDK::kFlagXml), 65536,
                      NETERR_BAD_XML, 0},
        MalformedCase{"xml_without_root", Message(404, Text("plain"), NETSDK::kFlagXml), 65536,
                      NETERR_BAD_XML, 0},
        MalformedCase{"xml_two_roots", Message(404, Text("<a/><b/>"), NETSDK::kFlagXml), 65536,
                      NETERR_BAD_XML, 0},
        MalformedCase{"xml_empty", Message(404, {}, NETSDK::kFlagXml), 65536, NETERR_BAD_XML, 0},
        MalformedCase{"xml_only_a_comment", Message(404, Text("<!-- c -->"), NETSDK::kFlagXml),
                      65536, NETERR_BAD_XML, 0},
        MalformedCase{"xml_cut_by_a_zero_byte",
                      Message(404, Text(std::string("<a>\0</a>", 8)), NETSDK::kFlagXml), 65536,
                      NETERR_BAD_XML, 0},
        MalformedCase{"xml_nested_too_deep",
                      Message(404,
                              Text(test_support::XmlNodes({"<a>"}, VELDRA::CVXml::kMaxDepth + 1) +
                                   test_support::XmlNodes({"</a>"}, VELDRA::CVXml::kMaxDepth + 1)),
                              NETSDK::kFlagXml),
                      65536, NETERR_BAD_XML, 0},
        MalformedCase{"xml_nested_past_the_stack",
                      Message(404, Text(test_support::XmlNodes({"<a>"}, 21'000)), NETSDK::kFlagXml),
                      65536, NETERR_BAD_XML, 0},
        MalformedCase{
            "xml_tag_of_too_many_attributes",
            Message(404,
                    Text(test_support::ManyAttributes("a", VELDRA::CVXml::kMaxAttributes + 1) +
                         "/>"),
                    NETSDK::kFlagXml),
            65536, NETERR_BAD_XML, 0},
        MalformedCase{"encrypted_xml_not_parsed", Message(404, Text("<a><b></a>"), 0x11), 65536, 0,
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameAssembler, XmlIsParsedWithinItsPayload) {
    // A valid document followed in the buffer by bytes that would break it.
    const auto bytes = Joined({Message(404, Text("<a/>"), NETSDK::kFlagXml),
                               Message(404, Text("<b/>"), NETSDK::kFlagXml)});
    RecordingSink sink;
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    EXPECT_EQ(assembler.Assemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 65536, &sink,
                                 &consumed),
              0);
    // The four bytes of the first document are followed directly by the second message's header,
    // so a check that read past the announced length would refuse the first message.
    EXPECT_EQ(sink.messages.size(), 2u);
}

// An XML payload is only checked: its check holds two copies of the text
// (one terminated, one padded for the parser's reading pieces) and little
// more, also for a payload of 16,000 elements that fills the receive buffer,
// whose tree took some 3.6 MB a connection and stayed with the process once
// freed.
TEST(FrameAssembler, ChecksXmlWithoutBuildingATree) {
#if LUMO_HEAP_HOOKS
    // Two copies of the longest text that fits, 65536 - 24 = 65512 bytes each, take 131,024 of
    // these 196,608 bytes; about 64 KiB remain for all else the check allocates.
    constexpr size_t kBoundBytes = 3 * 65536;
    // At 4 bytes each these are 64,000 bytes. With the root's tags (7) and the header (24) the
    // message has 64,031 bytes and fits the receive buffer.
    const std::string elements = test_support::XmlNodes({"<a/>"}, 16'000);
    // The cases vary what a parser might store per item: elements, further roots, comments (9,000
    // of 7 bytes each) and attributes. The one that is refused has to stay within the same bound.
    const struct {
        const char* name;
        std::string text;
        int result;
        size_t delivered;
    } cases[] = {
        {"one root", "<r>" + elements + "</r>", 0, 1},
        {"every element a root", elements, NETERR_BAD_XML, 0},
        {"comments in one root", "<r>" + test_support::XmlNodes({"<!---->"}, 9'000) + "</r>", 0, 1},
        {"a start tag of the most attributes",
         test_support::ManyAttributes("r", VELDRA::CVXml::kMaxAttributes) + ">" +
             test_support::XmlNodes({"<a/>"}, 14'000) + "</r>",
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Message(404, Text(c.text), NETSDK::kFlagXml);
        // A longer message would be gathered first, and the heap for gathering it would be
        // measured along with the check.
        ASSERT_LE(bytes.size(), 65536u);
        // Counts without copying, since a copy of the payload made in the sink would count towards
        // the peak.
        CountingSink sink;
        CFrameAssembler assembler;
        uint32_t consumed = 0;
        int result = 0;
        size_t peak = 0;
        ASSERT_TRUE(test_support::RunOnParsingStack([&] {
            // Starts after the text, the message and the assembler exist, so only the call itself
            // is measured. The peak is read before the measure ends with this block.
            HeapPeak heap;
            result = assembler.Assemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 65536,
                                        &sink, &consumed);
            peak = heap.bytes();
        }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sink.messages, c.delivered);
        EXPECT_LT(peak, kBoundBytes) << "for " << c.text.size() << " bytes of text";
    }
#else
    GTEST_SKIP() << "the heap is measured through the sanitizer's hooks";
#endif
}

// A device announces the longest message and sends a receive buffer of it:
// the connection maps memory for what has come, not for what was announced
// (64 MiB reserved from the header alone), and gives all of it back once the
// message is dropped or delivered, where it stayed with the process.
TEST(FrameAssembler, AGatheredMessageTakesMemoryAsItArrives) {
    constexpr uint32_t kCapacity = 65536;
    constexpr uint32_t kLength = CFrameAssembler::kMaxMessageLength;
    constexpr long kSlackKb = 1024;
    // Announces the full 64 MiB but carries only what fits beside the header in one receive
    // buffer, 65,512 bytes.
    const auto first = WithLength(Message(200, Counter(kCapacity - NETSDK::kHeaderSize)), kLength);
    const auto piece = Counter(kCapacity);
    CountingSink sink(CountingSink::Payloads::kGathered);
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    // VmSize is the mapped address space in kB and counts memory that was reserved but never
    // touched, so 64 MiB set aside on the strength of the header would show. Resident memory could
    // miss it.
    const long before = OwnFigure("VmSize");
    ASSERT_EQ(assembler.Assemble(first.data(), kCapacity, kCapacity, &sink, &consumed), 0);
    ASSERT_TRUE(assembler.HoldsPartial());
    EXPECT_LT(OwnFigure("VmSize") - before, kSlackKb) << "for the header and a receive buffer";
    uint32_t arrived = kCapacity - NETSDK::kHeaderSize;
    // Stops after passing 8 MiB: 65,512 bytes from the first call and 128 full pieces make
    // 8,454,120.
    for (; arrived < 8u << 20; arrived += kCapacity) {
        ASSERT_EQ(assembler.Assemble(piece.data(), kCapacity, kCapacity, &sink, &consumed), 0);
    }
    // Allows twice what has arrived, as a buffer that grows by doubling may need, plus the slack.
    // That is about 17 MB here, well below the 64 MiB announced.
    EXPECT_LT(OwnFigure("VmSize") - before, 2 * long(arrived / 1024) + kSlackKb)
        << "for " << arrived << " bytes of the message";
    // Dropping the message must unmap its memory and not merely empty the buffer for later use, or
    // the figure would stay up.
    assembler.Reset();
    EXPECT_LT(OwnFigure("VmSize") - before, kSlackKb) << "once dropped";

    ASSERT_EQ(assembler.Assemble(first.data(), kCapacity, kCapacity, &sink, &consumed), 0);
    // Advances by what each call reports as consumed, which the call in the body sets before the
    // step is taken.
    for (arrived = kCapacity - NETSDK::kHeaderSize; arrived < kLength; arrived += consumed) {
        // After the first 65,512 bytes, 1,023 full pieces leave 24 bytes, so the last call must
        // present only those; a full piece would run on into a following message.
        const uint32_t rest = std::min(kCapacity, kLength - arrived);
        ASSERT_EQ(assembler.Assemble(piece.data(), rest, kCapacity, &sink, &consumed), 0);
    }
    ASSERT_EQ(sink.messages, 1u);
    EXPECT_EQ(sink.length, kLength);
    // The gathered payload needs room for one byte more than its length, even at the longest
    // length allowed.
    EXPECT_TRUE(sink.terminated);
    EXPECT_FALSE(assembler.HoldsPartial());
    EXPECT_LT(OwnFigure("VmSize") - before, kSlackKb) << "once delivered";
}

TEST(FrameAssembler, StopsBeforeAnIncompleteMessage) {
    const auto incomplete = Message(401, Counter(40));
    const auto bytes = Joined({Message(400, {}), Message(417, Counter(3)), Message(400, {}),
                               std::vector<uint8_t>(incomplete.begin(), incomplete.end() - 1)});
    RecordingSink sink;
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    ASSERT_EQ(assembler.Assemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 65536, &sink,
                                 &consumed),
              0);
    EXPECT_EQ(sink.messages.size(), 3u);
    // Only the three complete messages are consumed, 24 + 27 + 24 = 75 bytes. The fourth lacks its
    // last byte, so its 63 bytes, header included, stay with the caller to be presented again.
    EXPECT_EQ(consumed, bytes.size() - incomplete.size() + 1);
}

TEST(FrameAssembler, WithoutABoundObjectNothingIsDelivered) {
    const auto bytes = Message(400, {});
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    EXPECT_EQ(assembler.Assemble(bytes.data(), 24, 65536, nullptr, &consumed), NETERR_NO_MEMORY);

    // Also when a gathered message completes.
    const auto large = Message(200, Counter(300));
    // The message has 324 bytes and arrives as 100, 100 and 124. The first two calls succeed
    // without a sink because nothing is to be delivered yet; the error comes with the last byte.
    ASSERT_EQ(assembler.Assemble(large.data(), 100, 100, nullptr, &consumed), 0);
    EXPECT_TRUE(assembler.HoldsPartial());
    EXPECT_EQ(assembler.Assemble(large.data() + 100, 100, 100, nullptr, &consumed), 0);
    EXPECT_EQ(assembler.Assemble(large.data() + 200, 124, 124, nullptr, &consumed),
              NETERR_NO_MEMORY);
    // The gathered bytes are given up even though the delivery failed.
    EXPECT_FALSE(assembler.HoldsPartial());
}

TEST(FrameAssembler, AnObjectErrorStopsTheCall) {
    const auto bytes = Joined({Message(400, {}), Message(401, Counter(40)), Message(400, {})});
    RecordingSink sink;
    // The first message succeeds and the second fails, so the third shows whether the assembler
    // goes on after an error.
    sink.FailAfter(1);
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    // The sink's own code has to come back unchanged and not be replaced by one of the
    // assembler's.
    EXPECT_EQ(assembler.Assemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 65536, &sink,
                                 &consumed),
              -7);
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST(FrameAssembler, ResetDropsAGatheredMessage) {
    const auto large = Message(200, Counter(300));
    RecordingSink sink;
    CFrameAssembler assembler;
    uint32_t consumed = 0;
    // Takes 100 of the message's 324 bytes, so 224 are still awaited when the reset comes.
    ASSERT_EQ(assembler.Assemble(large.data(), 100, 100, &sink, &consumed), 0);
    ASSERT_TRUE(assembler.HoldsPartial());
    assembler.Reset();
    EXPECT_FALSE(assembler.HoldsPartial());
    const auto next = Message(400, {});
    // These 24 bytes must be read as a new header. Had the reset left the old message in place,
    // they would be swallowed as part of its payload and nothing would be delivered.
    EXPECT_EQ(assembler.Assemble(next.data(), 24, 100, &sink, &consumed), 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].command, 400);
}

}  // namespace
}  // namespace netsdk_test
