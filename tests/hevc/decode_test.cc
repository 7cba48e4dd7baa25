// Whole-stream decoding: every fixture against the per-picture MD5s of two independent
// decoders and its own hash SEI (MD5, CRC or checksum), output order, time stamps, flush,
// damaged streams.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "tests/hevc/decode_run.h"
#include "tests/hevc/trace_headers.h"

namespace {

using namespace hevc_test;

const char* const kFixtures[] = {
    "intra8_ctu16",      "intra10_ctu32",      "intra8_nofilter", "intra8_tskip_scaling",
    "intra8_lossless",   "intra10_nosignhide", "ipb8_ctu64",      "ipb10_ctu32_wpp",
    "ipb8_slices",       "ipb8_weighted",      "ipb10_weighted",  "ipb8_lossless_cus",
    "ipb8_aud_nofilter", "p8_ctu16_odd",       "i8_crc",          "p10_crc",
    "ipb8_checksum",     "p10_checksum",       "ipb8_cra_start",
};

TEST(HevcDecode, EveryFixtureMatchesIndependentDecoders) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        DecodeRun r;
        r.decode(read_file(fixture(std::string(name) + ".265")));
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(r.md5s(), expected_md5(name));
        EXPECT_EQ(object(r.dec)->iHashChecked, static_cast<int>(r.pictures.size()));
        EXPECT_EQ(object(r.dec)->iHashMismatches, 0);
    }
}

// Pictures every decoder output of a damaged stream must match, by POC.
std::map<int, std::string> good_pictures(const std::vector<uint8_t>& data) {
    DecodeRun r;
    r.decode(data);
    std::map<int, std::string> by_poc;
    for (const auto& p : r.pictures)
        by_poc[p.poc] = p.md5;
    return by_poc;
}

// The second picture of ipb8_slices.265 (POC 2) is coded in three slices. A slice that does not
// start where the previous one ended (lost, repeated, reordered) or whose TemporalId differs from
// the first slice's is refused. A picture left unfinished is not output, and neither is any
// picture decoded from it; a repeated slice leaves its picture whole. Every picture that is
// output is right.
TEST(HevcDecode, SlicesOutOfPlaceLeaveTheirPictureOut) {
    const auto good = read_file(fixture("ipb8_slices.265"));
    const auto want = good_pictures(good);
    ASSERT_EQ(want.size(), 6u);
    const auto units = nal_units(good);
    std::vector<size_t> slices;  // the three slices of the second picture in decoding order
    int pictures = 0;
    for (size_t i = 0; i < units.size(); i++) {
        if (nal_type(units[i]) >= 32)
            continue;
        const bool first = units[i][units[i][2] == 1 ? 5 : 6] & 0x80;
        pictures += first;
        if (pictures == 2)
            slices.push_back(i);
    }
    ASSERT_EQ(slices.size(), 3u);
    using Units = std::vector<std::vector<uint8_t>>;
    const struct {
        const char* name;
        std::function<void(Units&)> damage;
        const char* message;
        bool picture_out = false;
    } cases[] = {
        {"middle slice lost", [&](Units& u) { u.erase(u.begin() + slices[1]); },
         "the Curcent iCtbAddrTs is 65,the last decode LcuCnt is 26!"},
        {"middle slice repeated",
         [&](Units& u) { u.insert(u.begin() + slices[1] + 1, u[slices[1]]); },
         "the Curcent iCtbAddrTs is 26,the last decode LcuCnt is 65!", true},
        {"last two slices swapped", [&](Units& u) { std::swap(u[slices[1]], u[slices[2]]); },
         "the Curcent iCtbAddrTs is 65,the last decode LcuCnt is 26!"},
        {"middle slice of TemporalId 1",
         [&](Units& u) {
             std::vector<uint8_t>& n = u[slices[1]];
             n[n[2] == 1 ? 4 : 5] = static_cast<uint8_t>((n[n[2] == 1 ? 4 : 5] & ~7) | 2);
         },
         "the value of nuh_temporal_id is 1, it is not equal to firstSliceSegment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Units damaged = units;
        c.damage(damaged);
        DecodeRun r;
        r.decode(join(damaged));
        EXPECT_GE(r.errors, 1);
        EXPECT_TRUE(r.h.logged(c.message));
        std::set<int> pocs;
        for (const auto& p : r.pictures) {
            pocs.insert(p.poc);
            EXPECT_EQ(p.md5, want.at(p.poc)) << "POC " << p.poc;
        }
        EXPECT_EQ(pocs.count(2), c.picture_out ? 1u : 0u);
        EXPECT_EQ(pocs.count(0), 1u);
    }
}

// A changed byte in a picture hash of each kind is reported as one mismatch.
TEST(HevcDecode, AWrongPictureHashOfEveryKindIsFound) {
    for (const char* name : {"ipb8_slices", "i8_crc", "p10_crc", "ipb8_checksum", "p10_checksum"}) {
        SCOPED_TRACE(name);
        auto units = nal_units(read_file(fixture(std::string(name) + ".265")));
        auto sei = std::find_if(units.begin(), units.end(),
                                [](const auto& u) { return nal_type(u) == 40; });
        ASSERT_NE(sei, units.end());
        (*sei)[sei->size() - 2] ^= 0x10;  // the last hash byte before the stop bit
        DecodeRun r;
        r.decode(join(units));
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(object(r.dec)->iHashMismatches, 1);
        EXPECT_EQ(object(r.dec)->iHashChecked, static_cast<int>(r.pictures.size()));
    }
}

// Values that would overflow the arithmetic using them are refused before it. Each stream in
// damaged/ is a fixture with one value made huge: a syntax element rewritten in a parameter set
// or slice header; in slice data a byte damaged at random (a remaining level whose prefix
// overflowed) or a run of one-bits written where cu_qp_delta_abs or abs_mvd_minus2 is coded
// (the latter overflowed the sum of a sub-block's levels); each cut down to the units it needs.
TEST(HevcDecode, ValuesBeyondTheirRangeAreRefusedBeforeUse) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"pps_beta", "pps_beta_offset is -2147483648,"},
        {"pps_tc", "pps_tc_offset is 2147483647,"},
        {"slice_qp", "the value of slice_qp is 2147483647,"},
        {"slice_beta", "slice_beta_offset is 2147483647,"},
        {"slice_tc", "slice_tc_offset is 2147483647,"},
        {"weight_denom", "chroma_log2_weight_denom is 2147483647,"},
        {"coeff_remaining", "the value of trans_coeff_level is -65539"},
        {"coeff_sum", "the value of trans_coeff_level is -65539"},
        {"cu_qp_delta", "the value of cu_qp_delta is 2147483647,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeRun r;
        r.decode(read_file(fixture("damaged/" + std::string(c.name) + ".265")));
        EXPECT_GE(r.errors, 1);
        EXPECT_TRUE(r.h.logged(c.message));
    }
}

TEST(HevcDecode, PieceSizesGiveTheSamePictures) {
    const auto data = read_file(fixture("ipb8_slices.265"));
    const auto want = expected_md5("ipb8_slices");
    for (size_t piece : {7u, 1000u, 4096u}) {
        SCOPED_TRACE(piece);
        DecodeRun r;
        r.decode(data, piece);
        EXPECT_EQ(r.md5s(), want);
    }
}

// POCs of the pictures in decoding order, as ffmpeg's trace_headers reads the headers.
std::vector<long long> decode_order_pocs(const std::string& path) {
    std::vector<long long> pocs;
    for (const auto& s : trace_headers(path)) {
        if (s.name != "Slice Segment Header" || s.get("first_slice_segment_in_pic_flag") != 1)
            continue;
        pocs.push_back(s.get("slice_pic_order_cnt_lsb", 0));
    }
    return pocs;
}

TEST(HevcDecode, OutputOrderAndPictureOrderCounts) {
    const std::string path = fixture("ipb8_ctu64.265");
    const auto data = read_file(path);
    const auto decode_order = decode_order_pocs(path);
    ASSERT_EQ(decode_order.size(), 10u);
    DecodeRun by_decode(IH265D_DECODE_ORDER);
    by_decode.decode(data);
    DecodeRun by_display(IH265D_DISPLAY_ORDER);
    by_display.decode(data);
    std::vector<long long> got_decode, got_display;
    for (const auto& p : by_decode.pictures)
        got_decode.push_back(p.poc);
    for (const auto& p : by_display.pictures)
        got_display.push_back(p.poc);
    EXPECT_EQ(got_decode, decode_order);
    auto sorted = decode_order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got_display, sorted);
    // The same pictures either way.
    auto a = by_decode.md5s(), b = by_display.md5s();
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // Frame types: the first picture is I, the others P or B.
    EXPECT_EQ(by_decode.pictures[0].frame_type, IH265D_FRAME_I);
    EXPECT_EQ(by_decode.pictures[1].frame_type, IH265D_FRAME_P);
    EXPECT_EQ(by_decode.pictures[2].frame_type, IH265D_FRAME_B);
}

// A stream that ends after any of its pictures gives the pictures decoded so far in display
// order, single-threaded and multithreaded. The last picture decoded may come before pictures
// already waiting (a B picture after its references): the flush must not let those leave
// ahead of it. The pictures' hash SEI units are left out, so that a stream ends with a slice
// segment, as a camera's does.
// A case per worker count (0: single-threaded): all at once take too long under the sanitizers.
class HevcDecodeEnding : public testing::TestWithParam<int> {};

TEST_P(HevcDecodeEnding, AStreamEndingAfterAnyPictureGivesThemInDisplayOrder) {
    const int workers = GetParam();
    const std::string path = fixture("ipb8_ctu64.265");
    auto units = nal_units(read_file(path));
    std::erase_if(units, [](const auto& u) { return nal_type(u) == 40; });
    const auto decode_order = decode_order_pocs(path);
    DecodeRun whole;
    whole.decode(join(units));
    std::map<int, std::string> md5_by_poc;
    for (const auto& p : whole.pictures)
        md5_by_poc[p.poc] = p.md5;
    ASSERT_EQ(md5_by_poc.size(), decode_order.size());
    std::vector<size_t> firsts;  // the unit that begins each picture
    for (size_t i = 0; i < units.size(); i++) {
        if (nal_type(units[i]) < 32 && (units[i][units[i][2] == 1 ? 5 : 6] & 0x80))
            firsts.push_back(i);
    }
    ASSERT_EQ(firsts.size(), decode_order.size());
    for (size_t pictures = 1; pictures <= firsts.size(); pictures++) {
        const size_t end = pictures < firsts.size() ? firsts[pictures] : units.size();
        const auto cut = join({units.begin(), units.begin() + static_cast<ptrdiff_t>(end)});
        std::vector<long long> want(decode_order.begin(),
                                    decode_order.begin() + static_cast<ptrdiff_t>(pictures));
        std::sort(want.begin(), want.end());
        SCOPED_TRACE(testing::Message() << pictures << " pictures");
        DecodeRun r(IH265D_DISPLAY_ORDER, 416, workers);
        r.decode(cut);
        std::vector<long long> got;
        for (const auto& p : r.pictures) {
            got.push_back(p.poc);
            EXPECT_EQ(p.md5, md5_by_poc[p.poc]) << "POC " << p.poc;
        }
        EXPECT_EQ(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, HevcDecodeEnding, testing::Values(0, 1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "_workers"; });

TEST(HevcDecode, TimeStampsTravelTwoCallsBehind) {
    const auto units = access_units(read_file(fixture("ipb8_aud_nofilter.265")));
    ASSERT_EQ(units.size(), 6u);
    DecodeRun r(IH265D_DECODE_ORDER);
    IOLV265D_OutArgs out = {};
    std::vector<std::pair<int, int64_t>> got;  // call index, stamp
    for (size_t i = 0; i < units.size(); i++) {
        IOLV265D_InArgs in = {units[i].data(), static_cast<uint32_t>(units[i].size()),
                              static_cast<int64_t>(1000 * (i + 1)), IH265D_DECODE};
        size_t taken = 0;
        do {
            in.pStream = units[i].data() + taken;
            in.uiStreamLen = static_cast<uint32_t>(units[i].size() - taken);
            const int32_t rc = IOLV265D_Decode(r.dec, &in, &out);
            taken += out.uiBytesTaken;
            if (rc == 0)
                got.emplace_back(static_cast<int>(i), out.llTimeStamp);
        } while (taken < units[i].size());
    }
    ASSERT_GE(got.size(), 2u);
    // Each unit ends with its hash SEI, so a unit's slice is decoded in its own call and the
    // picture before it leaves then; a picture takes the stamp of two calls before the one
    // that decoded its first slice (of the first call during the first two).
    ASSERT_EQ(got.size(), 5u);  // the last picture leaves with a flush
    EXPECT_EQ(got[0], std::make_pair(1, int64_t{1000}));
    EXPECT_EQ(got[1], std::make_pair(2, int64_t{1000}));
    EXPECT_EQ(got[2], std::make_pair(3, int64_t{2000}));
    EXPECT_EQ(got[3], std::make_pair(4, int64_t{3000}));
}

TEST(HevcDecode, UserDataTravelsWithOnePicture) {
    auto data = read_file(fixture("intra8_ctu16.265"));
    // A user-data SEI in front of the second picture's slice.
    std::vector<uint8_t> sei = {0, 0, 0, 1, 0x4E, 0x01, 240, 5, 'h', 'e', 'l', 'l', 'o', 0x80};
    size_t second = 0;
    int slices = 0;
    for (size_t i = 0; i + 5 < data.size(); i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
            ((data[i + 3] >> 1) & 63) >= 16 && ((data[i + 3] >> 1) & 63) <= 21 && ++slices == 2) {
            second = data[i - 1] == 0 ? i - 1 : i;
            break;
        }
    }
    ASSERT_GT(second, 0u);
    data.insert(data.begin() + second, sei.begin(), sei.end());
    DecodeRun r(IH265D_DECODE_ORDER);
    r.decode(data);
    ASSERT_EQ(r.pictures.size(), 3u);
    EXPECT_EQ(r.pictures[0].user_len, 0);
    EXPECT_EQ(r.pictures[1].user, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(r.pictures[2].user_len, 0) << "the data is not repeated";
    EXPECT_EQ(r.md5s(), expected_md5("intra8_ctu16"));
}

TEST(HevcDecode, DamagedStreamsDecodeOnAndRecover) {
    const auto good = read_file(fixture("ipb8_slices.265"));
    const auto want = expected_md5("ipb8_slices");
    // Cut in the middle of a picture, then the whole stream again from its IDR.
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() * 3 / 5);
    // A lost slice: drop the second slice segment NAL unit of the stream.
    std::vector<uint8_t> lost = good;
    int vcl = 0;
    for (size_t i = 0; i + 4 < lost.size(); i++) {
        if (lost[i] == 0 && lost[i + 1] == 0 && lost[i + 2] == 1 &&
            ((lost[i + 3] >> 1) & 63) <= 21 && ++vcl == 2) {
            size_t end = i + 3;
            while (end + 3 < lost.size() &&
                   !(lost[end] == 0 && lost[end + 1] == 0 && lost[end + 2] == 1))
                end++;
            lost.erase(lost.begin() + i + 3, lost.begin() + end);
            break;
        }
    }
    for (const auto* damaged : {&cut, &lost}) {
        DecodeRun r;
        std::vector<uint8_t> data = *damaged;
        data.insert(data.end(), good.begin(), good.end());
        r.decode(data);
        ASSERT_GE(r.pictures.size(), want.size());
        const auto all = r.md5s();
        const std::vector<std::string> tail(all.end() - want.size(), all.end());
        EXPECT_EQ(tail, want);
    }
}

// Streams of other sizes, depths and settings one after another in one decoder: nothing of a
// stream carries over into the next (a QP delta of the last inter picture once did), and
// pictures held for reordering leave after the next sequence has started, still described as
// they were coded.
TEST(HevcDecode, StreamsOneAfterAnotherDecodeAsAlone) {
    const char* const names[] = {"ipb8_ctu64", "intra10_ctu32", "p8_ctu16_odd", "ipb8_weighted"};
    std::vector<uint8_t> data;
    std::vector<std::string> want;
    for (const char* name : names) {
        const auto part = read_file(fixture(std::string(name) + ".265"));
        data.insert(data.end(), part.begin(), part.end());
        const auto md5 = expected_md5(name);
        want.insert(want.end(), md5.begin(), md5.end());
    }
    for (auto order : {IH265D_DISPLAY_ORDER, IH265D_DECODE_ORDER}) {
        SCOPED_TRACE(order);
        DecodeRun r(order);
        r.decode(data);
        EXPECT_EQ(r.errors, 0);
        auto got = r.md5s();
        auto expect = want;
        if (order == IH265D_DECODE_ORDER) {
            std::sort(got.begin(), got.end());
            std::sort(expect.begin(), expect.end());
        }
        EXPECT_EQ(got, expect);
    }
}

TEST(HevcDecode, PictureLargerThanCreatedIsRefused) {
    DecodeRun r(IH265D_DISPLAY_ORDER, 64);
    r.decode(read_file(fixture("intra8_ctu16.265")));
    EXPECT_TRUE(r.pictures.empty());
    EXPECT_TRUE(r.h.logged("PicWidthInSamplesY is 200"));
}

// OLV265D_CPU_MASK=0 forces the plain kernels: every fixture decodes to the same samples.
TEST(HevcDecode, PlainKernelsGiveTheSameSamples) {
    ASSERT_EQ(setenv("OLV265D_CPU_MASK", "0", 1), 0);
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        DecodeRun r;
        EXPECT_EQ(object(r.dec)->uiCpuFlags, 0u);
        r.decode(read_file(fixture(std::string(name) + ".265")));
        EXPECT_EQ(r.md5s(), expected_md5(name));
    }
    unsetenv("OLV265D_CPU_MASK");
}

}  // namespace
