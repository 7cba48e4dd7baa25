// What the decoder allocates and when: creation takes a few small blocks whatever the maxima;
// a picture's memory comes with the picture, sized for its own format; parameter sets share
// the tables of their layout; decoding on allocates nothing more; a failed allocation costs
// its picture only.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/hevc/decode_run.h"
#include "tests/hevc/stream_writer.h"

namespace {

using namespace hevc_test;

constexpr size_t kKiB = 1024;

struct Maxima {
    const char* name;
    int width, height, refs, depth, threads;
};

// Creation takes the object, the SEI user data, the slice context and a first stream buffer,
// the same for a thumbnail decoder and for the largest one.
TEST(HevcStorage, CreationTakesTheSameFewBlocksWhateverTheMaxima) {
    const Maxima cases[] = {{"64 x 64, 8 bits, no references", 64, 64, 0, 8, 0},
                            {"16384 x 16384, 10 bits, 15 references", 16384, 16384, 15, 10, 0},
                            {"4096 x 2304, 4 workers", 4096, 2304, 15, 10, 4}};
    size_t first = 0;
    for (const Maxima& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        IOLV265D_InitParam p =
            hevcdec::hevcParams(c.width, c.height, c.depth, c.refs, &h, Harness::on_malloc,
                                Harness::on_free, Harness::on_log);
        p.eThreadType = c.threads > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
        void* dec = nullptr;
        ASSERT_EQ(h265d::h265d_create_decoder(&dec, &p, c.threads), 0);
        EXPECT_EQ(h.calls, 4);
        EXPECT_LT(h.bytes, 320 * kKiB);
        first = first == 0 ? h.bytes : first;
        EXPECT_EQ(h.bytes, first);
        IOLV265D_Delete(dec);
        EXPECT_TRUE(h.live.empty());
    }
}

// Parameter sets announcing 4096 x 4096 with a 16-picture buffer, and the first slice of an
// IDR picture whose data ends at its second byte: the picture never completes.
std::vector<uint8_t> unfinished_picture(int bit_depth) {
    std::vector<uint8_t> out;
    append(out, make_vps({.max_dec_pic_buffering_minus1 = 15}));
    append(out, make_sps({.width = 4096,
                          .height = 4096,
                          .bit_depth = bit_depth,
                          .max_dec_pic_buffering_minus1 = 15}));
    append(out, make_pps());
    append(out, pcm_idr_nal({{0xFF, 0x80}}));
    append(out, {0, 0, 1});
    return out;
}

// A small frame announcing a large picture and a large buffer costs that one picture (its
// slot and the work maps), not the buffer of sixteen, and 8-bit samples take one byte.
TEST(HevcStorage, AStreamWhoseFirstPictureNeverCompletesCostsAtMostThatPicture) {
    constexpr size_t kPicture = size_t{4096} * 4096 * 3 / 2;
    for (int depth : {8, 10}) {
        SCOPED_TRACE(depth);
        Harness h;
        IOLV265D_InitParam p = hevcdec::hevcParams(4096, 4096, 10, 15, &h, Harness::on_malloc,
                                                   Harness::on_free, Harness::on_log);
        void* dec = nullptr;
        ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
        int pictures = 0;
        feed(dec, unfinished_picture(depth), 0, [&](const IOLV265D_OutArgs&) { pictures++; });
        EXPECT_EQ(pictures, 0);
        const h265d::IOLV265D_DecObj* obj = object(dec);
        ASSERT_NE(obj->astDpb[0].pucBuf, nullptr);
        EXPECT_EQ(obj->astDpb[0].stFormat.iBytes, depth > 8 ? 2 : 1);
        for (int i = 1; i < obj->iDpbSize; i++) {
            EXPECT_EQ(obj->astDpb[i].pucBuf, nullptr) << "slot " << i;
        }
        // One slot and the maps: about two pictures' worth of bytes at 8 bits.
        EXPECT_LT(h.bytes, (depth > 8 ? 4 : 3) * kPicture);
        IOLV265D_Delete(dec);
        EXPECT_TRUE(h.live.empty());
    }
}

// Through the player's limit of 4096 x 4096, pictures that never complete, each with its own
// PPS id: the PPS records are all they add, whether the sets share one tile layout or each
// has its own. The tables of a layout are shared by every set of that layout, and the decoder
// keeps those of two layouts, sized for the picture.
TEST(HevcStorage, PictureParameterSetsShareTheirScanTables) {
    constexpr size_t kTables = 3 * sizeof(int32_t) * (4096 / 16) * (4096 / 16);
    constexpr int kSets = 64;
    for (int tiles : {0, 100}) {
        SCOPED_TRACE(tiles);
        size_t asked[2] = {};
        for (int sets : {1, kSets}) {
            Harness h;
            IOLV265D_InitParam p = hevcdec::hevcParams(4096, 4096, 10, 4, &h, Harness::on_malloc,
                                                       Harness::on_free, Harness::on_log);
            void* dec = nullptr;
            ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
            int pictures = 0;
            EXPECT_EQ(feed(dec, make_unfinished_pictures(4096, sets, tiles), 0,
                           [&](const IOLV265D_OutArgs&) { pictures++; }),
                      0);
            EXPECT_EQ(pictures, 0);
            asked[sets == kSets] = h.bytes;
            IOLV265D_Delete(dec);
            EXPECT_TRUE(h.live.empty());
        }
        EXPECT_LT(asked[1] - asked[0], (kSets - 1) * sizeof(h265d::H265D_PPS) + 2 * kTables);
    }
}

struct Steady {
    const char* fixture;
    int threads;
};

// Once the pictures of a stream have their memory, decoding it on (here the whole stream
// again) calls the allocator no more, single- and multithreaded.
TEST(HevcStorage, DecodingOnAllocatesNothingMore) {
    for (const Steady& c : {Steady{"ipb8_slices", 0}, Steady{"ipb10_ctu32_wpp", 0},
                            Steady{"ipb10_ctu32_wpp", 2}, Steady{"ipb8_ctu64", 3}}) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.threads));
        const auto data = read_file(fixture(std::string(c.fixture) + ".265"));
        DecodeRun r(IH265D_DISPLAY_ORDER, 416, c.threads);
        r.decode(data);
        const int calls = r.h.calls;
        r.decode(data);
        EXPECT_EQ(r.h.calls, calls);
        EXPECT_EQ(r.errors, 0);
        const auto once = expected_md5(c.fixture);
        auto want = once;
        want.insert(want.end(), once.begin(), once.end());
        EXPECT_EQ(r.md5s(), want);
    }
}

// The slots holding memory: their sample size, and that their planes keep the alignment the
// SIMD kernels rely on (16-byte origins, strides a multiple of 64 samples).
std::vector<int> slot_bytes(const h265d::IOLV265D_DecObj* obj) {
    std::vector<int> bytes;
    for (int i = 0; i < obj->iDpbSize; i++) {
        const h265d::H265D_DpbPicture& p = obj->astDpb[i];
        if (p.pucBuf == nullptr)
            continue;
        bytes.push_back(p.stFormat.iBytes);
        for (const uint8_t* origin : p.pucOrg)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(origin) % 16, 0u) << "slot " << i;
        EXPECT_EQ(p.iStrideY % 64, 0) << "slot " << i;
    }
    return bytes;
}

// Each stream is stored at its own bit depth in a decoder made for 10 bits: an 8-bit stream in
// bytes, and the 10-bit stream after it in 16-bit samples, each slot resized as it takes a
// picture of the other depth.
TEST(HevcStorage, EachStreamIsStoredAtItsOwnDepth) {
    DecodeRun r;
    r.decode(read_file(fixture("ipb8_ctu64.265")));
    const h265d::IOLV265D_DecObj* obj = object(r.dec);
    const std::vector<int> eight = slot_bytes(obj);
    ASSERT_FALSE(eight.empty());
    EXPECT_EQ(eight, std::vector<int>(eight.size(), 1));
    r.decode(read_file(fixture("p10_checksum.265")));
    EXPECT_EQ(obj->pstCurPic->stFormat.iBytes, 2);
    slot_bytes(obj);
    EXPECT_EQ(r.errors, 0);
    auto want = expected_md5("ipb8_ctu64");
    const auto ten = expected_md5("p10_checksum");
    want.insert(want.end(), ten.begin(), ten.end());
    EXPECT_EQ(r.md5s(), want);
}

struct Failing {
    const char* fixture;
    int threads;
};

// Every allocation the decoding of a stream makes, failed in turn: the decoder reports it,
// goes on and decodes the stream again whole once memory is there; nothing is left behind.
TEST(HevcStorage, AnAllocationFailingWhileDecodingCostsItsPictureOnly) {
    for (const Failing& c : {Failing{"ipb8_slices", 0}, Failing{"ipb10_ctu32_wpp", 2}}) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.threads));
        const auto data = read_file(fixture(std::string(c.fixture) + ".265"));
        const auto want = expected_md5(c.fixture);
        int created = 0;
        int total = 0;
        {
            DecodeRun probe(IH265D_DISPLAY_ORDER, 416, c.threads);
            created = probe.h.calls;
            probe.decode(data);
            total = probe.h.calls;
        }
        ASSERT_GT(total, created + 4) << "sets, tables, maps and pictures";
        for (int fail = created; fail < total; fail++) {
            SCOPED_TRACE(fail);
            Harness h;
            h.fail_at = fail;
            IOLV265D_InitParam p = h.params();
            p.eThreadType = c.threads > 0 ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
            void* dec = nullptr;
            ASSERT_EQ(h265d::h265d_create_decoder(&dec, &p, c.threads), 0);
            std::vector<std::string> got;
            const auto keep = [&](const IOLV265D_OutArgs& o) { got.push_back(picture_md5(o)); };
            EXPECT_GT(feed(dec, data, 0, keep), 0);
            EXPECT_TRUE(h.logged("malloc failed") || h.logged("failed to allocate DPB") ||
                        h.logged("MAXDecoderByte"));
            got.clear();
            EXPECT_EQ(feed(dec, data, 0, keep), 0);
            EXPECT_EQ(got, want);
            IOLV265D_Delete(dec);
            EXPECT_TRUE(h.live.empty());
        }
    }
}

// A stream that changes its picture size without starting a new sequence: the pictures of the
// new size cannot use those of the old one as references (they would be read with the new
// size's strides, beyond what the old one's memory holds), and decoding goes on at the next
// IDR picture.
TEST(HevcStorage, AReferenceOfAnotherSizeIsRefused) {
    const auto first = nal_units(read_file(fixture("i8_crc.265")));              // 96 x 64
    const auto second = nal_units(read_file(fixture("ipb8_aud_nofilter.265")));  // 200 x 120
    std::vector<std::vector<uint8_t>> units = first;
    size_t idr = 0;
    for (size_t i = 0; i < second.size(); i++) {
        const int type = nal_type(second[i]);
        if (type == 19 || type == 20) {
            idr = i;
            continue;  // its parameter sets are kept, its IDR picture dropped
        }
        units.push_back(second[i]);
    }
    ASSERT_GT(idr, 0u);
    std::vector<uint8_t> data = join(units);
    append(data, read_file(fixture("ipb8_aud_nofilter.265")));
    DecodeRun r;
    r.decode(data);
    EXPECT_GT(r.errors, 0);
    EXPECT_TRUE(r.h.logged("some of the refrence frames is not exist"));
    auto want = expected_md5("i8_crc");
    const auto after = expected_md5("ipb8_aud_nofilter");
    want.insert(want.end(), after.begin(), after.end());
    EXPECT_EQ(r.md5s(), want);
}

// A filler data unit of `bytes` bytes.
std::vector<uint8_t> filler(size_t bytes) {
    std::vector<uint8_t> rbsp(bytes, 0xFF);
    rbsp.push_back(0x80);
    return nal_unit(38, rbsp);
}

// The stream buffer starts small and grows with the units it must hold, up to the limit the
// maxima give; a unit beyond the limit is lost and the stream after it decodes.
TEST(HevcStorage, TheStreamBufferGrowsWithItsUnitsUpToItsLimit) {
    const auto stream = read_file(fixture("ipb8_slices.265"));
    const auto want = expected_md5("ipb8_slices");
    DecodeRun r;
    const h265d::IOLV265D_DecObj* obj = object(r.dec);
    const uint32_t limit = obj->uiStreamLimit;
    EXPECT_LT(obj->uiStreamCapacity, limit / 4);
    std::vector<uint8_t> data = filler(limit / 2);
    append(data, stream);
    r.decode(data);
    EXPECT_GT(obj->uiStreamCapacity, limit / 2);
    EXPECT_LE(obj->uiStreamCapacity, limit);
    data = filler(limit + 1000);
    append(data, stream);
    r.decode(data);
    EXPECT_EQ(obj->uiStreamCapacity, limit);
    EXPECT_EQ(r.errors, 0);
    auto both = want;
    both.insert(both.end(), want.begin(), want.end());
    EXPECT_EQ(r.md5s(), both);
}

// Decoders share nothing: eight made at once, on eight threads, decode their stream as one
// alone does (under ThreadSanitizer, without a report). The player makes its decoders so,
// without a lock.
TEST(HevcStorage, DecodersAreMadeAndUsedSideBySide) {
    const auto data = read_file(fixture("ipb8_slices.265"));
    const auto want = expected_md5("ipb8_slices");
    constexpr int kDecoders = 8;
    std::vector<std::vector<std::string>> got(kDecoders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDecoders; i++) {
        threads.emplace_back([&, i] {
            DecodeRun r;
            r.decode(data);
            got[i] = r.md5s();
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kDecoders; i++)
        EXPECT_EQ(got[i], want) << "decoder " << i;
}

}  // namespace
