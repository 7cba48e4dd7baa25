// Multithreaded decoding: every fixture, longer streams made with x265 at test time
// (B-pyramids, wavefronts, several slices, several references) and written streams with
// tiles give, at every worker count and in both output orders, the pictures of
// single-threaded decoding (which the independent decoders vouch for); damaged streams and
// deletion in the middle of a stream at every worker count; the fallbacks to
// single-threaded decoding; the limits of the NAL collection; creation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>

#include "player/hevc/threads/h265d_mt_state.h"
#include "tests/hevc/decode_run.h"
#include "tests/hevc/made_stream.h"
#include "tests/hevc/ref_stream_writer.h"
#include "tests/hevc/slice_writer.h"
#include "tests/hevc/stream_writer.h"

namespace {

using namespace hevc_test;

constexpr int kWorkerCounts[] = {1, 2, 3, 4, 8};
constexpr IOLV265D_OutputOrder kOrders[] = {IH265D_DISPLAY_ORDER, IH265D_DECODE_ORDER};
constexpr IOLV265D_OutputOrder kDisplayOrder[] = {IH265D_DISPLAY_ORDER};

struct Size {
    int w = 416, h = 240;
};

// What decoding at every worker count is held to besides single-threaded decoding's pictures.
struct Compare {
    Size size = {};
    int rounds = 1;
    std::span<const IOLV265D_OutputOrder> orders = kOrders;
    bool layers = false;
    // The same messages in the same order, and with same_failures the same count of failed
    // calls; otherwise only failures where it has failures (a picture's failures are told at
    // once when it is decoded whole, so their count may be lower).
    bool same_messages = false;
    bool same_failures = false;
};

// Decodes `data` whole at every worker count in each of the orders, `rounds` times, and
// expects exactly what single-threaded decoding hands out: the pictures (MD5, POC, type, user
// data, error flag) in their order and the hash checks, and its failures as `c` says.
void expect_as_single_threaded(const std::vector<uint8_t>& data, const Compare& c = {}) {
    for (IOLV265D_OutputOrder order : c.orders) {
        SCOPED_TRACE(order == IH265D_DISPLAY_ORDER ? "display order" : "decode order");
        DecodeRun one(order, c.size.w, 0, c.size.h, c.layers);
        one.decode(data);
        for (int round = 0; round < c.rounds; round++) {
            for (int workers : kWorkerCounts) {
                SCOPED_TRACE(testing::Message() << workers << " workers, round " << round);
                DecodeRun many(order, c.size.w, workers, c.size.h, c.layers);
                many.decode(data);
                EXPECT_EQ(many.pictures, one.pictures);
                EXPECT_EQ(many.errors > 0, one.errors > 0);
                EXPECT_EQ(object(many.dec)->iHashChecked, object(one.dec)->iHashChecked);
                EXPECT_EQ(object(many.dec)->iHashMismatches, object(one.dec)->iHashMismatches);
                if (c.same_failures) {
                    EXPECT_EQ(many.errors, one.errors);
                }
                if (c.same_failures || c.same_messages) {
                    EXPECT_EQ(many.h.log, one.h.log);
                }
            }
        }
    }
}

const char* const kFixtures[] = {
    "intra8_ctu16",      "intra10_ctu32",      "intra8_nofilter", "intra8_tskip_scaling",
    "intra8_lossless",   "intra10_nosignhide", "ipb8_ctu64",      "ipb10_ctu32_wpp",
    "ipb8_slices",       "ipb8_weighted",      "ipb10_weighted",  "ipb8_lossless_cus",
    "ipb8_aud_nofilter", "p8_ctu16_odd",       "i8_crc",          "p10_crc",
    "ipb8_checksum",     "p10_checksum",       "ipb8_cra_start",
};

class HevcThreadsEveryFixture : public testing::TestWithParam<const char*> {};

TEST_P(HevcThreadsEveryFixture, AsSingleThreaded) {
    const auto data = read_file(fixture(std::string(GetParam()) + ".265"));
    DecodeRun check(IH265D_DISPLAY_ORDER, 416, 4);
    check.decode(data);
    EXPECT_EQ(check.md5s(), expected_md5(GetParam()));
    EXPECT_EQ(check.errors, 0);
    EXPECT_EQ(object(check.dec)->iHashMismatches, 0);
    expect_as_single_threaded(data);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HevcThreadsEveryFixture, testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param); });

// The MD5 of each picture of a made stream as ffmpeg and as libde265 decode it.
struct Made {
    std::vector<uint8_t> data;
    std::vector<std::string> ffmpeg;
    std::vector<std::string> libde265;
};

Made make_stream(const MadeStream& m) {
    const std::string path = made_stream_path(m);
    const std::string fmt = m.depth > 8 ? "yuv420p10le" : "yuv420p";
    Made made{read_file(path), {}, {}};
    for (const auto& l : run_lines("ffmpeg -nostdin -v error -i '" + path + "' -pix_fmt " + fmt +
                                   " -f framemd5 - 2>/dev/null")) {
        if (!l.empty() && l[0] != '#')
            made.ffmpeg.push_back(l.substr(l.rfind(',') + 2, 32));
    }
    const std::string yuv = path + "." + std::to_string(getpid()) + ".yuv";
    run_lines("libde265-dec265 -q -o '" + yuv + "' '" + path + "' 2>&1");
    const auto pictures = read_file(yuv);
    std::remove(yuv.c_str());
    const size_t size = 416 * 240 * 3 / 2 * (m.depth > 8 ? 2 : 1);
    for (size_t at = 0; at + size <= pictures.size(); at += size)
        made.libde265.push_back(md5_hex(pictures.data() + at, size));
    return made;
}

const MadeStream kMade[] = {
    {"pyramid8_ctu32_refs", 8, 40,
     "--ctu 32 --no-wpp --bframes 7 --b-pyramid --b-adapt 0 --ref 4 --keyint 24"},
    {"wpp10_ctu16_slices", 10, 24, "--ctu 16 --wpp --slices 3 --bframes 3 --ref 3 --weightp"},
    {"slices8_ctu64_refs", 8, 24,
     "--ctu 64 --wpp --slices 4 --bframes 4 --b-pyramid --ref 5 --weightb --amp"},
    {"rows8_ctu16", 8, 30, "--ctu 16 --no-wpp --bframes 2 --ref 2 --keyint 12"},
};

class HevcThreadsMade : public testing::TestWithParam<MadeStream> {};

// Every picture meets the hash the encoder put in the stream, and the pictures of one of the
// peers: ffmpeg 5.1's chroma of the stream of CTBs of 16 without wavefronts fails its
// hashes, and libde265 1.0.11 gives other pictures for the two with several slices over
// wavefronts.
TEST_P(HevcThreadsMade, TheStreamsHashesAndAPeer) {
    const Made made = make_stream(GetParam());
    DecodeRun one;
    one.decode(made.data);
    ASSERT_EQ(one.pictures.size(), static_cast<size_t>(GetParam().frames));
    EXPECT_EQ(object(one.dec)->iHashChecked, GetParam().frames);
    EXPECT_EQ(object(one.dec)->iHashMismatches, 0);
    EXPECT_TRUE(one.md5s() == made.ffmpeg || one.md5s() == made.libde265);
}

INSTANTIATE_TEST_SUITE_P(Streams, HevcThreadsMade, testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// Each output order in a case of its own: both at once take too long under the sanitizers.
class HevcThreadsMadeInOrder
    : public testing::TestWithParam<std::tuple<MadeStream, IOLV265D_OutputOrder>> {};

TEST_P(HevcThreadsMadeInOrder, AsSingleThreaded) {
    const auto& [stream, order] = GetParam();
    const IOLV265D_OutputOrder orders[] = {order};
    expect_as_single_threaded(read_file(made_stream_path(stream)), {.rounds = 2, .orders = orders});
}

INSTANTIATE_TEST_SUITE_P(Streams, HevcThreadsMadeInOrder,
                         testing::Combine(testing::ValuesIn(kMade), testing::ValuesIn(kOrders)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == IH265D_DISPLAY_ORDER
                                         ? "_display_order"
                                         : "_decode_order");
                         });

// Streams of other sizes, depths and threading back to back: each new sequence's parameter
// sets, slots and maps of another format and the wavefront pictures meet a picture of the
// stream before still in flight.
TEST(HevcThreads, StreamsOfOtherFormatsBackToBack) {
    const auto pyramid = read_file(made_stream_path(kMade[0]));
    std::vector<uint8_t> data = pyramid;
    for (const char* name : {"ipb8_ctu64", "ipb10_ctu32_wpp", "p8_ctu16_odd"}) {
        const auto more = read_file(fixture(std::string(name) + ".265"));
        data.insert(data.end(), more.begin(), more.end());
    }
    data.insert(data.end(), pyramid.begin(), pyramid.end());
    expect_as_single_threaded(data);
}

// Written streams reach what x265 does not: tiles, with one slice or a slice per tile.
TEST(HevcThreads, TilesAsSingleThreaded) {
    const struct {
        const char* name;
        PcmStreamOpts opts;
    } cases[] = {
        {"tiles 3x2, one slice", {.width = 96, .height = 96, .tile_cols = 3, .tile_rows = 2}},
        {"tiles 2x1, a slice each",
         {.width = 128, .height = 64, .tile_cols = 2, .tile_rows = 1, .slice_per_tile = true}},
        {"tiles 2x3 filtered apart",
         {.width = 64,
          .height = 96,
          .tile_cols = 2,
          .tile_rows = 3,
          .pictures = 3,
          .loop_filter_across_tiles = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = make_pcm_stream(c.opts);
        DecodeRun many(IH265D_DISPLAY_ORDER, 128, 4, 128);
        many.decode(stream);
        EXPECT_EQ(many.pictures.size(), static_cast<size_t>(c.opts.pictures));
        EXPECT_EQ(object(many.dec)->eThreadType, IH265D_MULTI_THREAD);
        expect_as_single_threaded(stream, {.size = {128, 128}});
    }
}

// Pictures whose split the workers cannot take send the decoder to the calling thread for
// good: three CTUs wide, or several slices over several tile rows. The pictures stay right.
TEST(HevcThreads, SomePicturesSendTheDecoderToTheCallingThreadForGood) {
    const struct {
        const char* name;
        PcmStreamOpts opts;
    } cases[] = {
        {"three CTUs wide", {.width = 48, .height = 64}},
        {"slices over two tile rows",
         {.width = 64, .height = 64, .tile_cols = 2, .tile_rows = 2, .slice_per_tile = true}},
    };
    const auto wide = make_pcm_stream({.width = 96, .height = 64, .seed = 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = make_pcm_stream(c.opts);
        stream.insert(stream.end(), wide.begin(), wide.end());
        DecodeRun many(IH265D_DISPLAY_ORDER, 128, 4, 128);
        many.decode(stream);
        EXPECT_EQ(object(many.dec)->eThreadType, IH265D_SINGLE_THREAD);
        EXPECT_EQ(many.pictures.size(), 4u);
        expect_as_single_threaded(stream, {.size = {128, 128}});
    }
}

// A picture of two CTU rows leaves two workers busy from then on; later taller pictures
// decode right with them.
TEST(HevcThreads, APictureOfTwoRowsKeepsTwoWorkers) {
    auto stream = make_pcm_stream({.width = 96, .height = 32});
    const auto tall = make_pcm_stream({.width = 96, .height = 128, .seed = 3});
    stream.insert(stream.end(), tall.begin(), tall.end());
    DecodeRun many(IH265D_DISPLAY_ORDER, 128, 8, 128);
    many.decode(stream);
    EXPECT_EQ(object(many.dec)->pstMt->iThreads, 2);
    EXPECT_EQ(object(many.dec)->eThreadType, IH265D_MULTI_THREAD);
    DecodeRun one(IH265D_DISPLAY_ORDER, 128, 0, 128);
    one.decode(stream);
    EXPECT_EQ(many.pictures, one.pictures);
}

// One access unit per call: every picture leaves in the call it leaves in single-threaded
// decoding. A picture is decoded when the next one begins, one call after its
// single-threaded start, and the delay line reaches one call further back than
// single-threaded: each picture takes the stamp that the picture before it takes there.
TEST(HevcThreads, StampsTravelOneCallFurtherBehind) {
    const auto units = access_units(read_file(fixture("ipb8_aud_nofilter.265")));
    auto calls = [&](int workers) {
        DecodeRun r(IH265D_DECODE_ORDER, 416, workers);
        IOLV265D_OutArgs out = {};
        std::vector<std::pair<int, int64_t>> got;  // call index, stamp
        for (size_t i = 0; i < units.size(); i++) {
            size_t taken = 0;
            do {
                IOLV265D_InArgs in = {units[i].data() + taken,
                                      static_cast<uint32_t>(units[i].size() - taken),
                                      static_cast<int64_t>(1000 * (i + 1)), IH265D_DECODE};
                const int32_t rc = IOLV265D_Decode(r.dec, &in, &out);
                taken += out.uiBytesTaken;
                if (rc == 0)
                    got.emplace_back(static_cast<int>(i), out.llTimeStamp);
            } while (taken < units[i].size());
        }
        for (IOLV265D_InArgs end = {nullptr, 0, 0, IH265D_DECODE_END};
             IOLV265D_Decode(r.dec, &end, &out) == 0 && out.eDecodeStatus == IH265D_GETDISPLAY;)
            got.emplace_back(-1, out.llTimeStamp);
        return got;
    };
    const auto one = calls(0);
    ASSERT_EQ(one.size(), 6u);
    auto want = one;
    for (size_t k = 1; k < want.size(); k++)
        want[k].second = one[k - 1].second;
    for (int workers : kWorkerCounts)
        EXPECT_EQ(calls(workers), want) << workers << " workers";
}

// Damaged streams decode as they do single-threaded: the same pictures, failures and error
// flags; in particular a picture given up after a failure in one of its rows leaves no error
// unreported and no stale motion behind for the pictures after it.
using Units = std::vector<std::vector<uint8_t>>;

// The n-th slice segment of a stream.
size_t segment(const Units& u, int n) {
    for (size_t i = 0; i < u.size(); i++) {
        if (nal_type(u[i]) < 32 && n-- == 0)
            return i;
    }
    return u.size();
}

bool is_irap(int type) {
    return type >= 16 && type <= 23;
}

// A slice segment unit whose header names another PPS: slice_pic_parameter_set_id replaced,
// the bits after it moved along.
std::vector<uint8_t> naming_pps(const std::vector<uint8_t>& unit, uint32_t pps_id) {
    const size_t at = unit[2] == 1 ? 3 : 4;
    std::vector<uint8_t> rbsp;
    for (size_t i = at + 2, zeros = 0; i < unit.size(); i++) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(unit[i]);
        zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
    auto bit = [&](size_t i) { return (rbsp[i / 8] >> (7 - i % 8)) & 1; };
    size_t stop = rbsp.size() * 8 - 1;  // rbsp_stop_one_bit
    while (!bit(stop))
        stop--;
    test_support::BitWriter w;
    const size_t id_at = is_irap(nal_type(unit)) ? 2 : 1;  // after no_output_of_prior_pics_flag
    for (size_t i = 0; i < id_at; i++)
        w.bit(bit(i));
    w.ue(pps_id);
    size_t pos = id_at, zeros = 0;
    while (!bit(pos++))
        zeros++;
    for (pos += zeros; pos < stop; pos++)
        w.bit(bit(pos));
    return test_support::escapedNal({unit[at], unit[at + 1]}, w.rbsp());
}

// Whether a unit is an SEI unit whose first message is a picture hash.
bool is_hash_sei(const std::vector<uint8_t>& unit) {
    const size_t at = unit[2] == 1 ? 3 : 4;
    return (nal_type(unit) == 39 || nal_type(unit) == 40) && unit.size() > at + 3 &&
           unit[at + 2] == 132;
}

// Every hash SEI unit twice in a row; with `wrong`, the first of the two with another last
// hash byte (0xFF or 0xFE, which need no emulation prevention).
void hashes_twice(Units& u, bool wrong) {
    for (size_t i = 0; i < u.size(); i++) {
        if (!is_hash_sei(u[i]))
            continue;
        std::vector<uint8_t> first = u[i];
        if (wrong) {
            uint8_t& last = first[first.size() - 2];  // before the trailing bits
            last = last == 0xFF ? 0xFE : 0xFF;
        }
        u.insert(u.begin() + i, first);
        i++;
    }
}

// A coded video sequence of intra pictures: an IDR picture (POC 0), then trailing pictures
// of these POCs in decoding order, with the reordering its SPS declares.
struct IntraSequence {
    int reorder;
    std::vector<int> pocs;
};

// Sequences of PCM pictures (64x128, CTBs of 16) back to back, each with its parameter sets;
// `between`, when given, after every picture. A picture refers to none, so that any order of
// POCs decodes.
std::vector<uint8_t> intra_sequences(const std::vector<IntraSequence>& sequences,
                                     const std::vector<uint8_t>& between = {}) {
    PcmStreamOpts pcm;
    pcm.height = 128;
    const int pic_ctbs = (pcm.width / 16) * (pcm.height / 16);
    std::mt19937 rng(5);
    std::vector<uint8_t> out;
    for (const IntraSequence& seq : sequences) {
        SpsOpts sps = pcm_sps(pcm);
        sps.num_reorder = seq.reorder;
        append(out, make_vps({.num_reorder = seq.reorder}));
        append(out, make_sps(sps));
        append(out, make_pps());
        append(out, pcm_idr_nal(pcm_substreams(pcm, rng)));
        append(out, between);
        for (int poc : seq.pocs) {
            std::vector<uint8_t> slice = ref_slice_header({}, {.poc = poc}, pic_ctbs);
            append(slice, pcm_substreams(pcm, rng)[0]);
            append(out, nal_unit(1, slice));  // TRAIL_R
            append(out, between);
        }
    }
    return out;
}

// A B-pyramid of eight pictures, which reorders three, then one declared to reorder one: the
// second sequence's pictures wait while those of the first leave, and beyond its limit the
// order depends on when each leaves.
const std::vector<IntraSequence> kReorderBeyondTheLimit = {{3, {8, 4, 2, 1, 3, 6, 5, 7}},
                                                           {1, {4, 2, 1, 3, 8, 6, 5, 7}}};

// Three PCM pictures of `layout` (128x64), an IDR picture and two trailing I pictures, with
// slice segments of `refused` put among picture 1's, before its segment `at` (after them all
// for the count of its segments).
std::vector<uint8_t> with_refused(PcmStreamOpts layout, int at,
                                  const std::vector<SliceOpts>& refused) {
    layout.width = 128;
    layout.height = 64;
    layout.pictures = 3;
    layout.trailing = true;
    Units u = nal_units(make_pcm_stream(layout));
    Units slices;
    for (const SliceOpts& s : refused)
        slices.push_back(slice_nal(pcm_sps(layout), pcm_pps(layout), s, {0xA5}));
    const int segments = layout.slice_per_tile ? layout.tile_cols * layout.tile_rows : 1;
    u.insert(u.begin() + segment(u, segments + at), slices.begin(), slices.end());
    return join(u);
}

// Slices of picture 1 (POC 1) refused: at the header for slice_type 3, at their start for a
// P and a B slice that start elsewhere than where the picture goes on.
const SliceOpts kType3 = {.first = false, .address = 2, .slice_type = 3};
const SliceOpts kLateP = {.first = false, .address = 1};
const SliceOpts kLateB = {.first = false, .address = 5, .slice_type = 0};
const PcmStreamOpts kTiles = {.tile_cols = 2, .slice_per_tile = true};
const std::vector<int> kIntra = {IH265D_FRAME_I, IH265D_FRAME_I, IH265D_FRAME_I};

struct DamageCase {
    const char* name;
    const char* fixture;     // the stream damaged, or damaged already (no damage)
    const MadeStream* made;  // instead of a fixture
    void (*damage)(Units&);
    bool same_failures = false;  // the same failed calls and messages as single-threaded
    int rounds = 1;
    std::vector<uint8_t> (*written)() = nullptr;  // instead of a fixture, damaged already
    std::vector<int> types = {};  // when given, the pictures' frame types single-threaded
    bool same_messages = false;   // the same messages as single-threaded
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// Picture 0 of ipb8_slices is slice segments 0 to 2, picture 1 segments 3 to 5.
const DamageCase kDamage[] = {
    {"MiddleSliceLost", "ipb8_slices", nullptr,
     [](Units& u) { u.erase(u.begin() + segment(u, 4)); }},
    {"FirstSliceLost", "ipb8_slices", nullptr,
     [](Units& u) { u.erase(u.begin() + segment(u, 3)); }},
    {"LastSliceLost", "ipb8_slices", nullptr, [](Units& u) { u.erase(u.begin() + segment(u, 5)); }},
    {"SliceRepeated", "ipb8_slices", nullptr,
     [](Units& u) { u.insert(u.begin() + segment(u, 4), u[segment(u, 4)]); }},
    {"SlicesSwapped", "ipb8_slices", nullptr,
     [](Units& u) { std::swap(u[segment(u, 4)], u[segment(u, 5)]); }},
    {"SliceDataOverwritten", "ipb8_slices", nullptr,
     [](Units& u) {
         auto& n = u[segment(u, 4)];
         std::fill(n.begin() + 12, n.end() - 4, 0xA5);
     }},
    {"SliceDataCutShort", "ipb8_slices", nullptr,
     [](Units& u) {
         auto& n = u[segment(u, 3)];
         n.resize(n.size() / 2);
     }},
    {"BPicturesMiddleSliceLost", nullptr, &kMade[1],
     [](Units& u) { u.erase(u.begin() + segment(u, 3 * 3 + 1)); }},
    {"WavefrontDataOverwritten", nullptr, &kMade[1],
     [](Units& u) {
         auto& n = u[segment(u, 3 * 5)];
         std::fill(n.begin() + n.size() / 3, n.end() - 8, 0x3C);
     }},
    // Each picture but the first followed by a copy of its slice that names an absent PPS:
    // the copy begins a picture that is refused at its header while the picture before it
    // is still in flight, and the picture after it is parsed beside that one.
    {"HeaderRefusedBetweenPicturesInFlight", "ipb8_ctu64", nullptr,
     [](Units& u) {
         for (size_t i = 0; i < u.size(); i++) {
             if (nal_type(u[i]) < 32 && !is_irap(nal_type(u[i]))) {
                 u.insert(u.begin() + i + 1, naming_pps(u[i], 7));
                 i++;
             }
         }
     },
     true},
    // After each slice, units whose headers the workers read as they arrive, before the
    // picture before them is decoded: one that is refused (nuh_temporal_id_plus1 0) and one
    // with a warning (forbidden_zero_bit 1). What they say comes after that picture's
    // messages, and the error flag goes to the picture after them.
    {"BadHeadersBetweenPictures", "ipb8_ctu64", nullptr,
     [](Units& u) {
         const std::vector<uint8_t> refused = {0, 0, 0, 1, 39 << 1, 0, 0x05, 0x01, 0x00, 0x80};
         const std::vector<uint8_t> warned = {0, 0, 0, 1, 0x80 | 39 << 1, 1, 0x05, 0x01, 0, 0x80};
         for (size_t i = 0; i < u.size(); i++) {
             if (nal_type(u[i]) < 32) {
                 u.insert(u.begin() + i + 1, {refused, warned});
                 i += 2;
             }
         }
     },
     true},
    // Two bytes of the last slice segment of picture 0 changed (found by fuzzing): its data
    // ends at CTB 75, in the first of the wavefront rows its entry points list. Decoding in
    // order ends the segment there; the rows below, decoded ahead of their place, are not.
    {"WavefrontSegmentEndsEarly", "ipb8_slices", nullptr,
     [](Units& u) {
         std::vector<uint8_t>& n = u[segment(u, 2)];
         n[123] = 0x44;
         n[124] = 0x09;
     },
     true, 3},
    // Every slice with forbidden_zero_bit set, a warning: a picture's first slice is read
    // twice, as it begins the picture and comes again.
    {"WarnedSlices", "ipb8_ctu64", nullptr,
     [](Units& u) {
         for (auto& n : u) {
             if (nal_type(n) < 32)
                 n[n[2] == 1 ? 3 : 4] |= 0x80;
         }
     },
     true},
    // A byte of picture 1's slice changed (found by fuzzing): the data of its first wavefront
    // row go on elsewhere than at the second row's entry point, and the picture is full
    // without end_of_slice_segment_flag (complete, with a warning). Decoding in order takes
    // the second row where the data go on.
    {"WavefrontRowAstray", "ipb8_weighted", nullptr, [](Units& u) { u[segment(u, 1)][169] = 0x34; },
     true, 3},
    // Zero bytes before the data of picture 3's second slice segment (found by fuzzing): it
    // decodes its first wavefront row whole, then fails at the row's end; the segment after
    // it is refused, and copies of both that follow complete the picture. The row decoded
    // twice keeps the filters from the rows below, and the picture leaves unfiltered.
    {"WavefrontSegmentFailsThenRepeated", "ipb8_slices", nullptr,
     [](Units& u) {
         const size_t second = segment(u, 10), third = segment(u, 11);
         const std::vector<std::vector<uint8_t>> copies = {u[second], u[third]};
         std::vector<uint8_t>& n = u[second];
         n.insert(n.begin() + (n[2] == 1 ? 3 : 4) + 12, 36, 0);
         u.insert(u.begin() + third + 1, copies.begin(), copies.end());
     },
     false, 3},
    {"HashTwice", "ipb8_ctu64", nullptr, [](Units& u) { hashes_twice(u, false); }, true},
    {"HashTwiceTheFirstWrong", "ipb8_ctu64", nullptr, [](Units& u) { hashes_twice(u, true); },
     true},
    // Wavefront rows that fail in parallel (found by fuzzing): a row that fails below one
    // that fails later in time but earlier in decoding order. Decoding in order stops at the
    // upper row's failure, with its messages only.
    {"wavefront_rows", "damaged/wavefront_rows", nullptr, nullptr, true, 3},
    {"coeff_remaining", "damaged/coeff_remaining", nullptr, nullptr},
    {"coeff_sum", "damaged/coeff_sum", nullptr, nullptr},
    {"cu_qp_delta", "damaged/cu_qp_delta", nullptr, nullptr},
    {"slice_qp", "damaged/slice_qp", nullptr, nullptr},
    {"pps_beta", "damaged/pps_beta", nullptr, nullptr},
    {"weight_denom", "damaged/weight_denom", nullptr, nullptr},
    // Streams that reorder beyond what their SPS declares leave in display order as the
    // calling thread alone hands them out: a picture leaves once the rules let it go after it
    // is decoded, and once more after each unit that follows it, which the workers decide
    // only when they have decoded it.
    {"ReorderBeyondTheLimitOfTheNextSequence", nullptr, nullptr, nullptr, true, 1,
     [] { return intra_sequences(kReorderBeyondTheLimit); }},
    {"ReorderBeyondTheLimitWithUnitsBetweenPictures", nullptr, nullptr, nullptr, true, 1,
     [] {
         const std::vector<uint8_t> aud = nal_unit(35, {0x50});  // pic_type 2
         return intra_sequences(kReorderBeyondTheLimit, join({aud, aud}));
     }},
    // A picture reports the type of the slices it kept, whenever it leaves: slices refused
    // after it is complete (found by fuzzing: with workers it left after them, and took the
    // type of the one whose header was taken), inside it, or while it waits for output; a
    // refused first slice before it.
    {.name = "SlicesRefusedAfterAPictureIsComplete",
     .written =
         [] {
             return with_refused({}, 1, {kType3, kLateP});
         },
     .types = kIntra,
     .same_messages = true},
    {.name = "SlicesRefusedAfterATiledPictureIsComplete",
     .written =
         [] {
             return with_refused(kTiles, 2, {kLateB, kType3});
         },
     .types = kIntra,
     .same_messages = true},
    {.name = "SlicesRefusedAfterAWavefrontPictureIsComplete",
     .written =
         [] {
             return with_refused({.wpp = true}, 1, {kLateP, kType3, kLateB});
         },
     .types = kIntra,
     .same_messages = true},
    {.name = "SlicesRefusedInsideATiledPicture",
     .written =
         [] {
             return with_refused(kTiles, 1, {kType3, kLateP});
         },
     .types = kIntra,
     .same_messages = true},
    // A B slice where the picture goes on, whose data run to the picture's end without
    // end_of_slice_segment_flag: refused there, as the stream holds two SPS.
    {.name = "SliceRefusedInItsDataInsideATiledPicture",
     .written =
         [] {
             Units u = nal_units(
                 with_refused(kTiles, 1, {{.first = false, .address = 4, .slice_type = 0}}));
             u.insert(u.begin() + 2, make_sps({.id = 1}));
             return join(u);
         },
     .types = kIntra,
     .same_messages = true},
    {.name = "SliceRefusedAfterAPictureWaitingForOutput",
     .written = [] { return with_refused({.num_reorder = 1}, 1, {kLateB}); },
     .types = kIntra,
     .same_messages = true},
    {.name = "FirstSliceRefused",
     .written = [] { return with_refused({}, 0, {{.slice_type = 3}}); },
     .types = kIntra,
     .same_messages = true},
};

class HevcThreadsDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(HevcThreadsDamaged, AsSingleThreaded) {
    const DamageCase& c = GetParam();
    const auto stream = c.written ? c.written()
                        : c.made  ? read_file(made_stream_path(*c.made))
                                  : read_file(fixture(std::string(c.fixture) + ".265"));
    const Compare compare = {.rounds = c.rounds,
                             .orders = kDisplayOrder,
                             .same_messages = c.same_messages,
                             .same_failures = c.same_failures};
    if (!c.damage) {
        if (!c.types.empty()) {
            DecodeRun one;
            one.decode(stream);
            std::vector<int> types;
            for (const Picture& p : one.pictures)
                types.push_back(p.frame_type);
            EXPECT_EQ(types, c.types);
        }
        expect_as_single_threaded(stream, compare);
        return;
    }
    Units damaged = nal_units(stream);
    c.damage(damaged);
    const auto data = join(damaged);
    DecodeRun one;
    one.decode(data);
    // A failure, an error flag, a message, or hash checks other than one a picture.
    const int flagged = static_cast<int>(std::count_if(
        one.pictures.begin(), one.pictures.end(), [](const Picture& p) { return p.error_flag; }));
    const bool hashes = object(one.dec)->iHashChecked != static_cast<int>(one.pictures.size());
    EXPECT_GE(one.errors + flagged + hashes + !one.h.log.empty(), 1) << "the damage is not seen";
    expect_as_single_threaded(data, compare);
}

INSTANTIATE_TEST_SUITE_P(Streams, HevcThreadsDamaged, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream cut short: the last slice runs out of data, so that its last CTU mostly decodes
// without end_of_slice_segment_flag (the picture is full, and complete with a warning when
// the stream has a single SPS) and otherwise fails before it (the picture is dropped). Every
// worker count completes or drops it as single-threaded decoding does, with its messages.
struct CutCase {
    const char* name;
    const char* fixture;
    bool layers;
    size_t also;  // a cut beside the 30 spread over the stream
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

const CutCase kCuts[] = {
    {"OddSizeCtu16", "p8_ctu16_odd", false, 200},
    {"Wavefronts", "ipb10_ctu32_wpp", false, 0},
    {"SecondLayer", "layers/mv8_temporal", true, 1146},
};

class HevcThreadsCut : public testing::TestWithParam<CutCase> {};

TEST_P(HevcThreadsCut, AsSingleThreaded) {
    const CutCase& c = GetParam();
    const auto whole = read_file(fixture(std::string(c.fixture) + ".265"));
    std::vector<size_t> cuts;
    for (size_t k = 1; k <= 30; k++)
        cuts.push_back(whole.size() * k / 31);
    if (c.also > 0)
        cuts.push_back(c.also);
    for (size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "the first " << cut << " bytes");
        const std::vector<uint8_t> data(whole.begin(), whole.begin() + cut);
        expect_as_single_threaded(
            data, {.orders = kDisplayOrder, .layers = c.layers, .same_failures = true});
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, HevcThreadsCut, testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Wavefront segments whose data go on beyond the rows their entry points list: decoding in
// order goes on into those rows, as the data are laid out for it.
TEST(HevcThreads, WavefrontRowsWithoutEntryPoints) {
    for (int unlisted : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << unlisted << " rows unlisted");
        const auto stream = make_pcm_stream(
            {.width = 96, .height = 64, .pictures = 3, .wpp = true, .unlisted_rows = unlisted});
        DecodeRun one(IH265D_DISPLAY_ORDER, 128, 0, 128);
        one.decode(stream);
        EXPECT_EQ(one.pictures.size(), 3u);
        EXPECT_EQ(one.errors, 0);
        expect_as_single_threaded(stream, {.size = {128, 128}, .same_failures = true});
    }
}

// A slice that fills the picture without end_of_slice_segment_flag: with one SPS in the
// stream the picture completes with a warning, with two it is refused as slice data in
// error; the same at every worker count.
TEST(HevcThreads, APictureFullWithoutTheEndOfItsSlice) {
    const PcmStreamOpts opts = {.width = 96, .height = 64, .pictures = 3, .open_end = true};
    const std::string full =
        "IOLV265D_Decode : the iCtbAddrTs is 24,it should not be bigger than 23!\n";
    auto two_sps = nal_units(make_pcm_stream(opts));
    ASSERT_EQ(nal_type(two_sps[1]), 33);
    two_sps.insert(two_sps.begin() + 2, make_sps(SpsOpts{.id = 1}));
    for (int workers : {0, 1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        DecodeRun one_sps(IH265D_DISPLAY_ORDER, 128, workers, 128);
        one_sps.decode(make_pcm_stream(opts));
        EXPECT_EQ(one_sps.pictures.size(), 3u);
        EXPECT_EQ(one_sps.errors, 0);
        EXPECT_EQ(one_sps.h.log, std::vector<std::string>(3, "1:" + full));
        DecodeRun refused(IH265D_DISPLAY_ORDER, 128, workers, 128);
        refused.decode(join(two_sps));
        EXPECT_EQ(refused.pictures.size(), 0u);
        EXPECT_EQ(refused.errors, 3);
        EXPECT_EQ(refused.failures,
                  std::vector<int32_t>(3, static_cast<int32_t>(IOLV265D_ERR_SLICE_DATA)));
        EXPECT_EQ(std::count(refused.h.log.begin(), refused.h.log.end(), "0:" + full), 3);
    }
}

// A picture left unfinished (its second slice lost) is not output, and the picture after it
// says so through its error flag, single-threaded and at every worker count; before, the
// picture vanished without a trace.
TEST(HevcThreads, APictureLeftUnfinishedIsToldByTheNext) {
    auto units = nal_units(make_pcm_stream(
        {.width = 128, .height = 64, .tile_cols = 2, .pictures = 3, .slice_per_tile = true}));
    std::vector<size_t> slices;
    for (size_t i = 0; i < units.size(); i++) {
        if (nal_type(units[i]) < 32)
            slices.push_back(i);
    }
    ASSERT_EQ(slices.size(), 6u);  // two a picture
    units.erase(units.begin() + slices[3]);
    const auto data = join(units);
    for (int workers : {0, 1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        DecodeRun r(IH265D_DECODE_ORDER, 128, workers, 128);
        r.decode(data);
        ASSERT_EQ(r.pictures.size(), 2u);
        EXPECT_EQ(r.pictures[0].error_flag, 0);
        EXPECT_EQ(r.pictures[1].error_flag, 1);
    }
}

// Tiled pictures that end after their first CTU, each unit of the workers one CTU row of a
// tile (about 16000 a picture): the threads hand a picture to each other for the units that
// hold CTUs and a few more, not for every unit of the picture, at every worker count; what
// the decoder says is what it says single-threaded.
TEST(HevcThreads, UnfinishedTiledPicturesAreHandedOverOnlyForWhatTheyHold) {
    constexpr int kPictures = 4;
    const auto stream = make_unfinished_pictures(2048, kPictures, 128);
    for (int workers : kWorkerCounts) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        DecodeRun r(IH265D_DISPLAY_ORDER, 2048, workers, 2048);
        r.decode(stream);
        EXPECT_TRUE(r.pictures.empty());
        EXPECT_EQ(r.errors, 0);
        EXPECT_LE(object(r.dec)->pstMt->iHandOffs.load(), kPictures * 16);
    }
    expect_as_single_threaded(stream, {.size = {2048, 2048}, .same_failures = true});
}

// Wavefront pictures whose data end early though their entry points list every CTU row
// below: the threads hand a picture to each other (a row's task waits for the row above to
// start and to end) for the rows decoded in order and the few rows the other workers took
// before the end was found, not for every row listed, at every worker count; what the decoder
// says is what it says single-threaded.
struct UnfinishedWavefrontCase {
    const char* name;
    UnfinishedWavefronts shape;
};

void PrintTo(const UnfinishedWavefrontCase& c, std::ostream* os) {
    *os << c.name;
}

const UnfinishedWavefrontCase kUnfinishedWavefronts[] = {
    {"AfterTheFirstCtu", {}},
    {"InTheMiddleOfARow", {.ctus = 17}},
    {"InALaterRow", {.height = 1024, .rows = 5, .ctus = 9}},
    {"InALaterSlice", {.height = 1024, .split = 6, .ctus = 3}},
    {"InALaterDependentSegment", {.height = 1024, .split = 6, .ctus = 3, .dependent = true}},
    {"TallAfterTheFirstCtu", {.width = 64, .height = 16384}},
    {"TallInALaterRow", {.width = 64, .height = 16384, .rows = 2, .ctus = 3}},
};

class HevcThreadsUnfinishedWavefronts : public testing::TestWithParam<UnfinishedWavefrontCase> {};

TEST_P(HevcThreadsUnfinishedWavefronts, AreHandedOverOnlyForTheRowsDecoded) {
    UnfinishedWavefronts shape = GetParam().shape;
    shape.pictures = 4;
    const auto stream = make_unfinished_wavefronts(shape);
    const int in_order = shape.split + shape.rows + 1;
    const Size size = {shape.width, shape.height};
    DecodeRun one(IH265D_DISPLAY_ORDER, size.w, 0, size.h);
    one.decode(stream);
    EXPECT_TRUE(one.pictures.empty());
    EXPECT_EQ(one.errors, 0);
    for (int workers : kWorkerCounts) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        DecodeRun r(IH265D_DISPLAY_ORDER, size.w, workers, size.h);
        r.decode(stream);
        EXPECT_EQ(object(r.dec)->eThreadType, IH265D_MULTI_THREAD);
        // Two for each row decoded in order and for each row taken ahead of the end, one a
        // worker at most.
        EXPECT_LE(object(r.dec)->pstMt->iHandOffs.load(), shape.pictures * 2 * (in_order + 8));
    }
    expect_as_single_threaded(stream, {.size = size, .same_failures = true});
}

INSTANTIATE_TEST_SUITE_P(Shapes, HevcThreadsUnfinishedWavefronts,
                         testing::ValuesIn(kUnfinishedWavefronts),
                         [](const auto& info) { return std::string(info.param.name); });

// A decoder deleted in the middle of a stream (units gathered, pictures waiting for output,
// at some cuts a picture in flight) gives back every block and ends its workers, at every
// worker count.
TEST(HevcThreads, DeletionInTheMiddleOfAStream) {
    const auto data = read_file(made_stream_path(kMade[0]));
    for (int workers : kWorkerCounts) {
        int in_flight = 0;
        for (size_t cut : {data.size() / 7, data.size() / 2, data.size() - 100}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << cut << " bytes");
            Harness h;
            IOLV265D_InitParam p = h.params();
            p.eThreadType = IH265D_MULTI_THREAD;
            void* dec = nullptr;
            ASSERT_EQ(h265d::h265d_create_decoder(&dec, &p, workers), 0);
            IOLV265D_OutArgs out = {};
            IOLV265D_InArgs in = {data.data(), static_cast<uint32_t>(cut), 0, IH265D_DECODE};
            while (IOLV265D_Decode(dec, &in, &out) != 1)
                in.uiStreamLen = 0;  // every byte is taken at once; what is held decodes on
            EXPECT_GT(object(dec)->pstMt->stNals.iCount, 0) << "units are gathered";
            in_flight += object(dec)->pstInFlight != nullptr;
            EXPECT_EQ(IOLV265D_Delete(dec), 0);
            EXPECT_TRUE(h.live.empty());
        }
        EXPECT_GT(in_flight, 0) << workers << " workers: no cut leaves a picture in flight";
    }
}

TEST(HevcThreads, CreationChecksTheWorkerCountAndCleansUpAFailure) {
    for (int workers : {0, 17}) {
        Harness h;
        IOLV265D_InitParam p = h.params();
        p.eThreadType = IH265D_MULTI_THREAD;
        void* dec = nullptr;
        EXPECT_EQ(static_cast<uint32_t>(h265d::h265d_create_decoder(&dec, &p, workers)),
                  IOLV265D_ERR_THREAD);
        EXPECT_TRUE(h.live.empty());
    }
    {
        Harness h;
        IOLV265D_InitParam p = h.params();
        p.eThreadType = IH265D_MULTI_THREAD;
        void* dec = nullptr;
        ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
        EXPECT_EQ(object(dec)->pstMt->iThreads, 4);
        const int blocks = h.calls;
        IOLV265D_Delete(dec);
        // The set-up takes nothing from the pool (the collection buffer grows with the
        // pictures): a failure of creation's last block fails it as single-threaded, and
        // everything comes back.
        Harness failing;
        failing.fail_at = blocks - 1;
        IOLV265D_InitParam q = failing.params();
        q.eThreadType = IH265D_MULTI_THREAD;
        EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Create(&dec, &q)), IOLV265D_ERR_MALLOC);
        EXPECT_TRUE(failing.live.empty());
    }
}

// A picture of 2176 NAL units is gathered whole; one more unit is refused with a message, and
// the pictures still decode.
TEST(HevcThreads, TheCollectionHoldsAtMost2176Units) {
    const auto units = nal_units(read_file(fixture("intra8_ctu16.265")));
    const auto want = expected_md5("intra8_ctu16");
    // The units from the first picture's slice to the second's are gathered together.
    std::vector<size_t> slices;
    for (size_t i = 0; i < units.size(); i++) {
        if (nal_type(units[i]) < 32)
            slices.push_back(i);
    }
    ASSERT_GE(slices.size(), 2u);
    const std::vector<uint8_t> filler = {0, 0, 1, 38 << 1, 1, 0xFF, 0x80};  // FD_NUT
    for (size_t extra : {size_t{0}, size_t{1}}) {
        auto damaged = units;
        const size_t fill = h265d::kMtMaxNalUnits - (slices[1] - slices[0]) + extra;
        damaged.insert(damaged.begin() + slices[1], fill, filler);
        DecodeRun r(IH265D_DISPLAY_ORDER, 416, 2);
        r.decode(join(damaged));
        EXPECT_EQ(r.md5s(), want);
        EXPECT_EQ(r.errors, static_cast<int>(extra));
        EXPECT_EQ(r.h.logged("The NAL Num is 2177,should be less than MAX_SLICE_NUM-1 !"),
                  extra == 1);
    }
}

}  // namespace
