// The decoder's messages of creation, the decode call's arguments, NAL unit headers, parameter
// sets (with their HRD, VUI and second-layer extension) and SEI: one row each, with the record
// the message guards damaged just so, checked for its text, level and code.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "player/hevc/syntax/h265d_vui.h"
#include "tests/hevc/message_rows.h"
#include "tests/hevc/ps_writer.h"
#include "tests/hevc/slice_writer.h"

namespace {

using namespace hevc_test;

// Tables of rows drive nearly all of this: a row holds the exact text, the level, the expected
// result and a lambda that builds the NAL units to feed, with an optional change of the creation
// parameters. Small builders put the parameter sets in the order in which they refer to each
// other, so a damaged SPS or PPS is reached with valid sets before it. Creation and decode-call
// rows go another way: they call the interface directly and log into a global list. A last test
// hands the VUI parser a record made by hand, since no stream leads there.
constexpr uint32_t kNal = IOLV265D_ERR_NAL;
constexpr uint32_t kVps = IOLV265D_ERR_VPS;
constexpr uint32_t kSps = IOLV265D_ERR_SPS;
constexpr uint32_t kPps = IOLV265D_ERR_PPS;

// The count is captured by value, so the returned change stays valid after this call. With a count
// of 2 the ids 0 and 1 fit, so id 3 brings the message about enlarging iMaxVPSNum.
InitChange max_vps(int n) {
    return [n](IOLV265D_InitParam& p) { p.iMaxVPSNum = n; };
}
// As for the VPS: a count of 2 refuses SPS id 3, while an id of 16 has its own message about the
// fixed limit of 16.
InitChange max_sps(int n) {
    return [n](IOLV265D_InitParam& p) { p.iMaxSPSNum = n; };
}

// A VPS, then the SPS of these options.
Nals with_sps(const SpsOpts& s, const VpsOpts& v = {}) {
    // The VPS has to come first, because the SPS looks up the VPS it names; a row that names VPS 4
    // gets the "not exist" message for that reason. The VPS options let a row make the two sets
    // disagree, or raise a VPS value so that the SPS check is the one that fails.
    return {make_vps(v), make_sps(s)};
}
// A VPS and an SPS of these options, then the PPS.
Nals with_pps(const PpsOpts& p, const SpsOpts& s = {}) {
    // The PPS is checked against its SPS, for instance picture size in CTBs for tiles and bit
    // depth for the QP range, so the rows shape those limits through the SPS options. The VPS
    // keeps its defaults.
    return {make_vps(), make_sps(s), make_pps(p)};
}
// Every part of the VUI.
SpsOpts full_vui(SpsOpts s = {}) {
    // The argument is a copy, and just these two switches are changed in it, so the damages and
    // other options a row passes in are kept.
    s.vui = s.vui_full = true;
    return s;
}
// One HRD entry in the VPS.
VpsOpts vps_hrd(HrdOpts hrd, Damages damage) {
    // Timing must be on: in VPS syntax the HRD count and its entries are coded inside the timing
    // information, and without it the damaged HRD fields would not be in the stream.
    return {.timing = true, .num_hrd = 1, .hrd = hrd, .damage = std::move(damage)};
}

// The creation and decode-call messages, logged with the formats as given here.
struct InterfaceRow {
    // The format string as the decoder hands it to the log callback, before any arguments are
    // filled in. Rows with "%s" expect the finished sentence to arrive as an argument.
    const char* format;
    // The same message after formatting. For the width row the format has "%d ~ %d" and this text
    // has "8 ~ 16384".
    const char* text;
    int level;
    // The result of the call, with 0 for a call that logs but still succeeds.
    uint32_t code;
    // Performs the call on the harness it is given and returns the result as unsigned, to be
    // compared with the code.
    std::function<uint32_t(Harness&)> run;
};

// One call of the log callback. Both strings are owned copies, so the checks do not depend on the
// decoder's or the callback's buffers after the call.
struct Logged {
    int level;
    std::string format, text;
};
// Global because the callback is a plain function that captures nothing and ignores its first
// argument. Whoever runs a row must clear it first, or messages of the row before would be
// counted.
std::vector<Logged> g_logged;

// Keeps the raw format next to the formatted text so that a test can check both. The arguments
// have to be formatted here, since they are valid just during this call.
void record(void*, int32_t level, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // A message of 512 characters or more would be cut to 511 and a terminating zero, and would
    // then fail the text comparison; it cannot overrun the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_logged.push_back({level, format, text});
}

// IOLV265D_Create with the change: its result (a decoder made is deleted).
std::function<uint32_t(Harness&)> create(std::function<void(IOLV265D_InitParam&)> change,
                                         int fail_at = -1) {
    // Captures by copy, as the lambda is stored in a table and runs long after the arguments of
    // this function are gone.
    return [=](Harness& h) {
        IOLV265D_InitParam p = h.params(64, 64);
        p.LogFxn = record;
        // Applied after the defaults and the log callback are set, so the change has the last word
        // on the parameters.
        change(p);
        // Picks the allocation that is to fail. The rows use 0 for the message about the decoder
        // object itself and 1 for the general "malloc failed" message; rows that need no failure
        // leave it at -1.
        h.fail_at = fail_at;
        void* dec = nullptr;
        const auto rc = static_cast<uint32_t>(IOLV265D_Create(&dec, &p));
        // Success is possible even in a row that logs: an invalid eOutputOrder falls back to
        // display order and returns 0. Without the delete here the check that nothing is left in
        // the harness would fail.
        if (rc == 0)
            IOLV265D_Delete(dec);
        return rc;
    };
}

// IOLV265D_Decode of a new decoder, with the arguments changed.
std::function<uint32_t(Harness&)> decode(bool in_args, bool out_args, int mode,
                                         const uint8_t* stream) {
    return [=](Harness& h) {
        IOLV265D_InitParam p = h.params(64, 64);
        p.LogFxn = record;
        void* dec = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and will not compile in a
        // function that returns one.
        EXPECT_EQ(IOLV265D_Create(&dec, &p), 0);
        // The mode comes in as an int and is cast, so that a row can pass 2, a value the decoder
        // has to refuse. The two zeros leave the fields after the stream pointer unset.
        IOLV265D_InArgs in = {stream, 0, 0, static_cast<IOLV265D_DecodeMode>(mode)};
        IOLV265D_OutArgs out = {};
        // A null pointer takes the place of the input or output arguments when the flag is false.
        // The rows spoil one thing at a time, so it is clear which check answered.
        const auto rc = static_cast<uint32_t>(
            IOLV265D_Decode(dec, in_args ? &in : nullptr, out_args ? &out : nullptr));
        // The decode call is refused in these rows, but the decoder itself was made and still has
        // to be released.
        IOLV265D_Delete(dec);
        return rc;
    };
}

// Gives the rows a stream pointer that is not null, so the message about pStream does not come in
// place of the one they are after.
const uint8_t kByte = 0;

// Numeric limits are tried one step outside: width 16385 against 16384, height 7 against 8, 16
// reference pictures against 15, 65 PPSs against 64. The output order row is the one at level 1
// with code 0, as creation goes on with a default. The casts to enum types pass the value 2, which
// neither the output order nor the thread type accepts.
const InterfaceRow kInterfaceRows[] = {
    {"IOLV265D_Create : pstInitParam->MallocFxn is NULL !\n",
     "IOLV265D_Create : pstInitParam->MallocFxn is NULL !\n", 0, IOLV265D_ERR_MALLOCFXN,
     create([](IOLV265D_InitParam& p) { p.MallocFxn = nullptr; })},
    {"IOLV265D_Create : pstInitParam->FreeFxn is NULL !\n",
     "IOLV265D_Create : pstInitParam->FreeFxn is NULL !\n", 0, IOLV265D_ERR_FREEFXN,
     create([](IOLV265D_InitParam& p) { p.FreeFxn = nullptr; })},
    {"IOLV265D_Create : pstInitParam->eOutputOrder is invalid, default to be "
     "IH265D_DISPLAY_ORDER!\n",
     "IOLV265D_Create : pstInitParam->eOutputOrder is invalid, default to be "
     "IH265D_DISPLAY_ORDER!\n",
     1, 0,
     create([](IOLV265D_InitParam& p) { p.eOutputOrder = static_cast<IOLV265D_OutputOrder>(2); })},
    {"IOLV265D_Create : pstInitParam->iMaxWidth should be in the range of %d ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxWidth should be in the range of 8 ~ 16384 !\n", 0,
     IOLV265D_ERR_WIDTH, create([](IOLV265D_InitParam& p) { p.iMaxWidth = 16385; })},
    {"IOLV265D_Create : pstInitParam->iMaxHeight should be in the range of %d ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxHeight should be in the range of 8 ~ 16384 !\n", 0,
     IOLV265D_ERR_HEIGHT, create([](IOLV265D_InitParam& p) { p.iMaxHeight = 7; })},
    {"IOLV265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n", 0,
     IOLV265D_ERR_REFNUM, create([](IOLV265D_InitParam& p) { p.iMaxRefNum = 16; })},
    {"IOLV265D_Create : pstInitParam->iMaxVPSNum should be in the range of 1 ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxVPSNum should be in the range of 1 ~ 16 !\n", 0,
     IOLV265D_ERR_VPSNUM, create([](IOLV265D_InitParam& p) { p.iMaxVPSNum = 0; })},
    {"IOLV265D_Create : pstInitParam->iMaxSPSNum should be in the range of 1 ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxSPSNum should be in the range of 1 ~ 16 !\n", 0,
     IOLV265D_ERR_SPSNUM, create([](IOLV265D_InitParam& p) { p.iMaxSPSNum = 17; })},
    {"IOLV265D_Create : pstInitParam->iMaxPPSNum should be in the range of 1 ~ %d !\n",
     "IOLV265D_Create : pstInitParam->iMaxPPSNum should be in the range of 1 ~ 64 !\n", 0,
     IOLV265D_ERR_PPSNUM, create([](IOLV265D_InitParam& p) { p.iMaxPPSNum = 65; })},
    {"IOLV265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n",
     "IOLV265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n", 0, IOLV265D_ERR_REFNUM,
     create([](IOLV265D_InitParam& p) { p.iBitDepth = 9; })},
    {"IOLV264D_Create : pstInitParam->eThreadType should be 0 or 1 !\n",
     "IOLV264D_Create : pstInitParam->eThreadType should be 0 or 1 !\n", 0, IOLV265D_ERR_THREADTYPE,
     create([](IOLV265D_InitParam& p) { p.eThreadType = static_cast<IOLV265D_ThreadType>(2); })},
    {"IOLV265D_Create : p_dec_obj malloc failed!\n", "IOLV265D_Create : p_dec_obj malloc failed!\n",
     0, IOLV265D_ERR_MALLOC, create([](IOLV265D_InitParam&) {}, 0)},
    {"%s", "IOLV265D_Create : malloc failed!\n", 0, IOLV265D_ERR_MALLOC,
     create([](IOLV265D_InitParam&) {}, 1)},
    {"%s", "IOLV265D_Decode : pstInArgs is NULL !\n", 0, IOLV265D_ERR_NULL,
     decode(false, true, 0, &kByte)},
    {"%s", "IOLV265D_Decode : pstOutArgs is NULL !\n", 0, IOLV265D_ERR_NULL,
     decode(true, false, 0, &kByte)},
    {"%s", "IOLV265D_Decode : DecodeMode input is error !\n", 0, IOLV265D_ERR_NULL,
     decode(true, true, 2, &kByte)},
    {"%s", "IOLV265D_Decode : pstInArgs->pStream is NULL !\n", 0, IOLV265D_ERR_STREAM,
     decode(true, true, 0, nullptr)},
};

TEST(HevcMessages, CreationAndDecodeArguments) {
    for (const InterfaceRow& row : kInterfaceRows) {
        // Adds the row's text to a failure report; without it a failed check in the loop would not
        // say which row it belongs to.
        SCOPED_TRACE(row.text);
        g_logged.clear();
        // A new harness for each row, so that a requested allocation failure or a leftover block
        // cannot carry over to the next one.
        Harness h;
        EXPECT_EQ(row.run(h), row.code);
        // Exactly one message is expected, so a repeated or additional one fails the row. ASSERT
        // is needed since the lines below read element 0, which does not exist when nothing was
        // logged.
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_EQ(g_logged[0].level, row.level);
        EXPECT_EQ(g_logged[0].format, row.format);
        EXPECT_EQ(g_logged[0].text, row.text);
        // Holds for failed creations too: with the second allocation refused, the first must have
        // been given back by the time the call returns.
        EXPECT_TRUE(h.live.empty());
    }
}

// A user-data SEI message of 2850 bytes.
std::vector<uint8_t> large_user_data() {
    // An SEI message starts with its type, then its size. A byte of 0xFF adds 255 and says that
    // more follows, and the first smaller byte ends the number. The type 240 is below 255 and so
    // fits in one byte.
    std::vector<uint8_t> rbsp = {240,  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2D};  // 255 x 11 + 45 bytes
    // The count has to equal the size coded above, or the payload would end at a different place
    // from the one the header announces.
    rbsp.insert(rbsp.end(), 2850, 0x77);
    // The RBSP trailing bits: a stop bit of 1, then zeros up to the end of the byte.
    rbsp.push_back(0x80);
    // Type 39 is the prefix SEI NAL unit.
    return nal_unit(39, rbsp);
}

// The last two arguments of nal_unit are the temporal id and the layer id. A temporal id of -1 is
// coded as zero in the "plus1" field and is the one header fault here that expects the NAL error.
// Type 22 lies in the IRAP range, where the temporal id must be 0, and type 3 in the range where
// it must not be 0.
const MessageRow kNalRows[] = {
    {"IOLV265D_Decode : The NAL type 35 is not support !\n", 1, kTaken,
     [] { return Nals{nal_unit(35, {0x50})}; }},
    {"IOLV265D_Decode : The value of forbidden_zero_bit is 1, should be 0!\n", 1, kTaken,
     [] {
         // Written out byte by byte to set the top bit of the header. The type takes bits 6 to 1,
         // so 35 << 1 is 0x46, and with 0x80 the byte is 0xC6. The next byte, 0x01, means layer 0
         // and temporal id 0, so those two fields are valid.
         return Nals{{0, 0, 0, 1, 0x80 | (35 << 1), 0x01, 0x50}};
     }},
    {"IOLV265D_Decode : The value of nuh_layer_id is 2, should be equal to 0 or 1!\n", 1, kTaken,
     [] { return Nals{nal_unit(35, {0x50}, 0, 2)}; }},
    {"IOLV265D_Decode : The value of nuh_temporal_id is -1, should be in the range of 0~6!\n", 0,
     kNal, [] { return Nals{nal_unit(35, {0x50}, -1)}; }},
    {"IOLV265D_Decode : The value of nuh_temporal_id is 1, it should be equal to 0 when "
     "nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n",
     1, kTaken, [] { return Nals{nal_unit(22, {0x80}, 1)}; }},
    {"IOLV265D_Decode : The value of nuh_temporal_id is 0, it should not be equal to 0 when "
     "nal_unit_type is in the range of TSA_R~STSA_N!\n",
     1, IOLV265D_ERR_SLICE, [] { return Nals{nal_unit(3, {0x80})}; }},
    {"IOLV265D_Decode : Lens of user data is bigger than MAX user data lens!\n", 1, kTaken,
     [] { return Nals{large_user_data()}; }},
};

TEST(HevcMessages, NalUnitHeadersAndSei) {
    check_message_rows(kNalRows);
}

// Options such as .id or .num_reorder give a consistently written VPS with an unusual value, while
// .damage changes a single named field as it is coded. Level 0 rows end in the VPS error. Of the
// level 1 rows, those with kTaken expect the set to be accepted in spite of the message, and the
// layer count and nesting flag rows expect it to be refused.
const MessageRow kVpsRows[] = {
    {"IOLV265D_Decode : The value of vps_video_parameter_set_id is 3, which is more than the "
     "value of iMaxVPSNumMinus1,Please enlarge the parameter of iMaxVPSNum !\n",
     0, kVps, [] { return Nals{make_vps({.id = 3})}; }, max_vps(2)},
    {"IOLV265D_Decode : The value of vps_max_layers_minus1 is 2, should be equal to 0 or 1!\n", 1,
     kVps,
     [] {
         // The field holds the count less one, so 2 announces three layers, one more than the
         // decoder takes.
         return Nals{make_vps({.damage = {{"vps_max_layers_minus1", 2}}})};
     }},
    {"IOLV265D_Decode : The value of vps_max_sub_layers_minus1 is 7, which should be in the range "
     "of 0~6!\n",
     0, kVps,
     [] {
         // One above the limit of 6, which would be eight temporal sub-layers.
         return Nals{make_vps({.damage = {{"vps_max_sub_layers_minus1", 7}}})};
     }},
    {"IOLV265D_Decode : The value of iNalTemporalID is 1, which should not be bigger than "
     "vps_max_sub_layers_minus1\n",
     0, kVps, [] { return Nals{make_vps({.temporal_id = 1})}; }},
    {"IOLV265D_Decode : when vps_max_sub_layers_minus1 is equal to 0,The value of "
     "vps_temporal_id_nesting_flag should be equal to 1, but now it is 0!\n",
     1, kVps,
     [] {
         // The VPS has a single sub-layer by default, and in that case the flag has to be 1. The
         // same fault in the SPS is logged as well but the SPS is taken.
         return Nals{make_vps({.damage = {{"vps_temporal_id_nesting_flag", 0}}})};
     }},
    // Refused from 17 pictures on: the store holds 16.
    {"IOLV265D_Decode : The value of vps_max_dec_pic_buffering[0] is 17, should be in the range "
     "of 1 ~ 18!\n",
     0, kVps, [] { return Nals{make_vps({.max_dec_pic_buffering_minus1 = 16})}; }},
    {"IOLV265D_Decode : The value of vps_num_reorder_pics[0] is bigger than  "
     "vps_max_dec_pic_buffering[0]-1!\n",
     0, kVps, [] { return Nals{make_vps({.num_reorder = 5})}; }},
    {"IOLV265D_Decode : The value of vps_max_latency_increase_plus1[0] is out of the range of "
     "0~2^32-1!\n",
     0, kVps,
     [] { return Nals{make_vps({.damage = {cut_before("vps_max_latency_increase_plus1")}})}; }},
    {"IOLV265D_Decode : The value of vps_max_layer_id is 2, now it supposed to be 1!\n", 0, kVps,
     [] {
         return Nals{make_vps({.damage = {{"vps_max_layer_id", 2}}})};
     }},
    {"IOLV265D_Decode : The value of vps_num_layer_sets_minus1 is 2, now it supposed to be in the "
     "range of 0~1!\n",
     0, kVps,
     [] {
         // The count is stored less one: 2 means three layer sets, where at most two are accepted.
         return Nals{make_vps({.damage = {{"vps_num_layer_sets_minus1", 2}}})};
     }},
    {"IOLV265D_Decode : The value of vps_num_units_in_tick is 0, should be bigger than 0!\n", 1,
     kTaken,
     [] {
         // The field is coded when timing information is present, so the row has to turn that on
         // before it can be damaged. A tick of zero is reported, but the VPS is kept.
         return Nals{make_vps({.timing = true, .damage = {{"vps_num_units_in_tick", 0}}})};
     }},
    {"IOLV265D_Decode : The value of vps_time_scale is 0, should be bigger than 0!\n", 1, kTaken,
     [] {
         return Nals{make_vps({.timing = true, .damage = {{"vps_time_scale", 0}}})};
     }},
    {"IOLV265D_Decode : The value of vps_num_ticks_poc_diff_one_minus1 is out of the range of "
     "0~2^32-1!\n",
     0, kVps,
     [] {
         // No value written in full could break a range of 0 to 2^32-1, so the data is cut off
         // where the field would start and the read fails. A failed read gives 4294967295, as the
         // text of the SPS latency row shows. Setting poc_ticks gets the field coded, which gives
         // cut_before a place to cut.
         return Nals{make_vps({.timing = true,
                               .poc_ticks = 0,
                               .damage = {cut_before("vps_num_ticks_poc_diff_one_minus1")}})};
     }},
    {"IOLV265D_Decode : The value of vps_num_hrd_parameters is 1025, it should be in the range of "
     "0~1024!\n",
     0, kVps,
     [] {
         // The hard limit: 1025 is one too many and the VPS is refused. The next row shows the
         // softer one, where two entries are reported but the VPS is taken.
         return Nals{make_vps({.timing = true, .damage = {{"vps_num_hrd_parameters", 1025}}})};
     }},
    {"IOLV265D_Decode : The value of vps_num_hrd_parameters is 2, it should not be bigger than "
     "1!\n",
     1, kTaken, [] { return Nals{make_vps({.timing = true, .num_hrd = 2})}; }},
    {"IOLV265D_Decode : The value of hrd_layer_set_idx is 1024, it should be in the range of "
     "0~1023!\n",
     0, kVps,
     [] {
         // Just past the highest index, 1023, so the VPS is refused.
         return Nals{make_vps(vps_hrd({}, {{"hrd_layer_set_idx", 1024}}))};
     }},
    {"IOLV265D_Decode : The value of hrd_layer_set_idx is 1, it should be equal to 0!\n", 1, kTaken,
     [] {
         // Within 0 to 1023 but not 0: this is reported at level 1 and the VPS is still taken.
         return Nals{make_vps(vps_hrd({}, {{"hrd_layer_set_idx", 1}}))};
     }},
    {"IOLV265D_Decode : The value of general_profile_space is 1, should be equal to 0!\n", 1,
     kTaken,
     [] {
         return Nals{make_vps({.damage = {{"general_profile_space", 1}}})};
     }},
};

TEST(HevcMessages, VideoParameterSet) {
    check_message_rows(kVpsRows);
}

// A second layer's SPS that names a representation format the VPS does not have.
Nals second_layer_format(int rep_format_idx) {
    // A named object, because the VPS options hold the address of its extension and make_vps reads
    // it through that pointer.
    const LayerStreamOpts layers;
    SpsOpts second = layer_sps({.multilayer_sps = true}, 1);
    // Replaces the index after the layer's usual options are made, so this is the one thing wrong
    // with the second SPS. The VPS and the first layer's SPS before it are left valid.
    second.rep_format_idx = rep_format_idx;
    return {make_vps({.ext = &layers.ext}), make_sps(layer_sps(layers, 0)), make_sps(second)};
}

// Two sub-layers, each with the same ordering values but where damaged.
Nals two_sub_layers(int reorder, Damages damage) {
    // The SPS and the VPS get the same sub-layer count and reorder value, so comparisons between
    // the two sets pass. The damage goes into the SPS alone, and what is left to fail is the
    // comparison of one sub-layer with the one below it.
    return with_sps({.num_reorder = reorder, .max_sub_layers_minus1 = 1, .damage = damage},
                    {.max_sub_layers_minus1 = 1, .num_reorder = reorder});
}

// Many SPS values are checked against the VPS, so several rows pass options for both. The defaults
// that matter are a buffering value of 4 in "minus1" form, thus five pictures, smallest coding
// blocks of 8 and smallest transform blocks of 4. That is why num_reorder of 5 fails against a VPS
// that has 4, and why log2_diff_cb of 4 gives a CTB size of 3 + 4 = 7.
const MessageRow kSpsRows[] = {
    {"IOLV265D_Decode : The value of sps_video_parameter_set_id is 3, which is more than the "
     "value of iMaxVPSNumMinus1,Please enlarge the parameter of iMaxVPSNum !\n",
     0, kSps, [] { return with_sps({.vps_id = 3}); }, max_vps(2)},
    {"IOLV265D_Decode : The ID of VPS that current SPS refered is 4, which is not exist!\n", 0,
     kSps, [] { return with_sps({.vps_id = 4}); }},
    {"IOLV265D_Decode : The value of sps_max_sub_layers_minus1 is 7, should be less than 7 !\n", 0,
     kSps,
     [] {
         return with_sps({.damage = {{"sps_max_sub_layers_minus1", 7}}});
     }},
    {"IOLV265D_Decode : when sps_max_sub_layers_minus1 is equal to 0 or "
     "vps_temporal_id_nesting_flag is equal to 1,The value of sps_temporal_id_nesting_flag should "
     "be equal to 1, but now it is 0!\n",
     1, kTaken,
     [] {
         // Reported at level 1 and then taken, so a set with this flag wrong can still be used for
         // decoding.
         return with_sps({.damage = {{"sps_temporal_id_nesting_flag", 0}}});
     }},
    {"IOLV265D_Decode : The value of sps_seq_parameter_set_id is 16, should be less than 16!\n", 0,
     kSps, [] { return with_sps({.id = 16}); }},
    {"IOLV265D_Decode : The value of sps_seq_parameter_set_id is 3, which is more than the value "
     "of iMaxSPSNumMinus1,Please enlarge the parameter of iMaxSPSNum !\n",
     0, kSps, [] { return with_sps({.id = 3}); }, max_sps(2)},
    {"IOLV265D_Decode : The value of repFormatIdx is 1, now it should be larger than 1!\n", 0, kSps,
     [] { return second_layer_format(1); }, two_layers},
    {"IOLV265D_Decode : The value of chroma_format_idc is 2, should be equal to 1!\n", 0, kSps,
     [] { return with_sps({.chroma_format_idc = 2}); }},
    {"IOLV265D_Decode : The value of conf_win_left_offset or conf_win_right_offset is error!\n", 0,
     kSps,
     [] {
         // For 4:2:0 a unit of the window is two luma samples, so 32 crops 64 columns. Here a
         // single offset is already too large by itself, and the message says "or".
         return with_sps({.conf_win = {32, 0, 0, 0}});
     }},
    {"IOLV265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n", 0,
     kSps,
     [] {
         // Each offset of 16 passes alone, but together they are 32 units, again 64 columns. The
         // message differs from the one above by "and".
         return with_sps({.conf_win = {16, 16, 0, 0}});
     }},
    {"IOLV265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n", 0,
     kSps,
     [] {
         // The vertical counterpart: 16 from the top and 16 from the bottom together crop 64 rows.
         return with_sps({.conf_win = {0, 0, 16, 16}});
     }},
    {"IOLV265D_Decode : The value of bit_depth_luma is 9, should be equal to 8 or 10!\n", 0, kSps,
     [] { return with_sps({.bit_depth = 9}); }},
    {"IOLV265D_Decode : The value of bit_depth_chroma is 9, should be equal to 8 or 10!\n", 0, kSps,
     [] { return with_sps({.bit_depth_chroma = 9}); }},
    {"IOLV265D_Decode : The value of bit_depth is 10, but the use input bitdepth is 8!\n", 0, kSps,
     [] { return with_sps({.bit_depth = 10}); }, [](IOLV265D_InitParam& p) { p.iBitDepth = 8; }},
    {"IOLV265D_Decode : The value of log2_max_pic_order_cnt_lsb is 17, should be less than 17!\n",
     0, kSps, [] { return with_sps({.log2_max_poc_lsb = 17}); }},
    // Refused from 17 pictures on: the store holds 16.
    {"IOLV265D_Decode : The value of pstSPS->temporal_layer[0].sps_max_dec_pic_buffering is 17, "
     "should be less than 18!\n",
     0, kSps,
     [] {
         // The VPS is raised to 16 pictures, the most it may ask for, so it is accepted and the
         // SPS with 17 is the set that fails.
         return with_sps({.max_dec_pic_buffering_minus1 = 16},
                         {.max_dec_pic_buffering_minus1 = 15});
     }},
    {"IOLV265D_Decode : The value of pstSPS->temporal_layer[0].sps_max_dec_pic_buffering is 6, "
     "should not be bigger than vps_max_dec_pic_buffering!\n",
     0, kSps, [] { return with_sps({.max_dec_pic_buffering_minus1 = 5}); }},
    {"IOLV265D_Decode : The value of pstSPS->temporal_layer[1].sps_max_dec_pic_buffering should "
     "not be less than The value of pstSPS->temporal_layer[0].sps_max_dec_pic_buffering!\n",
     0, kSps,
     [] {
         // The third value of a damage picks which occurrence of the field is changed, here that
         // of sub-layer 1. It gets 3, thus four pictures, while sub-layer 0 keeps five; the number
         // must not fall as sub-layers are added.
         return two_sub_layers(0, {{"sps_max_dec_pic_buffering_minus1", 3, 1}});
     }},
    {"IOLV265D_Decode : The value of pstSPS->temporal_layer[0].sps_max_num_reorder_pics is 5, "
     "should be less than 17!\n",
     0, kSps, [] { return with_sps({.num_reorder = 5}, {.num_reorder = 4}); }},
    {"IOLV265D_Decode : The value of pstSPS->temporal_layer[1].sps_max_num_reorder_pics is 0 "
     "should not be less than The value of pstSPS->temporal_layer[0].sps_max_num_reorder_pics!\n",
     0, kSps,
     [] {
         // Both sub-layers start from a reorder value of 1. Sub-layer 1 is then changed to 0,
         // which is less than the layer below it.
         return two_sub_layers(1, {{"sps_max_num_reorder_pics", 0, 1}});
     }},
    {"IOLV265D_Decode : The value of sps_max_latency_increase_plus1 is 4294967295, out of the "
     "range of 0~2^32-2!\n",
     0, kSps, [] { return with_sps({.damage = {cut_before("sps_max_latency_increase_plus1")}}); }},
    {"IOLV265D_Decode : The value of sps_max_latency_increase_plus1 is 0, it should not be equal "
     "to 0!\n",
     0, kSps, [] { return with_sps({}, {.max_latency_increase_plus1 = 5}); }},
    {"IOLV265D_Decode : The value of log2_min_coding_block_size is 7, should be in the range of "
     "3~6!\n",
     0, kSps,
     [] {
         // The field is stored less 3, so 4 means log2 size 7, or blocks of 128, above the limit
         // of 6.
         return with_sps({.damage = {{"log2_min_luma_coding_block_size_minus3", 4}}});
     }},
    {"IOLV265D_Decode : The value of pic_width_in_luma_samples is 60, should be bigger than 0 and "
     "shall be an integer multiple of MinCbSizeY!\n",
     0, kSps, [] { return with_sps({.width = 60}); }},
    {"IOLV265D_Decode : The value of pic_height_in_luma_samples is 60, should be bigger than 0 "
     "and shall be an integer multiple of MinCbSizeY!\n",
     0, kSps, [] { return with_sps({.height = 60}); }},
    {"IOLV265D_Decode : The value of log2_min_transform_block_size is 6, it should be in the "
     "range of 2~5!\n",
     0, kSps,
     [] {
         // Stored less 2, so 4 means log2 size 6, above the limit of 5. In the next row
         // log2_min_tb is 3, which is within that range but equal to the smallest coding block
         // size, where it has to be smaller.
         return with_sps({.damage = {{"log2_min_luma_transform_block_size_minus2", 4}}});
     }},
    {"IOLV265D_Decode : the value of log2_min_transform_block_size should less than "
     "log2_min_coding_block_size!\n",
     0, kSps, [] { return with_sps({.log2_min_tb = 3}); }},
    {"IOLV265D_Decode : The value of log2_ctb_size is 7, it should be less than 7!\n", 0, kSps,
     [] { return with_sps({.log2_diff_cb = 4}); }},
    // CTBs of 8 are refused as well: Main and Main 10 streams use 16 to 64.
    {"IOLV265D_Decode : The value of log2_ctb_size is 3, it should be less than 7!\n", 0, kSps,
     [] { return with_sps({.log2_diff_cb = 0, .log2_diff_tb = 0}); }},
    {"IOLV265D_Decode : the value of iLog2MaxTrafoSize is error!\n", 0, kSps,
     [] {
         // Added to the smallest log2 size of 2 this gives 6, or transforms of 64, while the
         // largest HEVC transform is 32.
         return with_sps({.damage = {{"log2_diff_max_min_luma_transform_block_size", 4}}});
     }},
    {"IOLV265D_Decode : the value of max_transform_hierarchy_depth_inter is 5,it should be less "
     "than 5 !\n",
     0, kSps,
     [] {
         // The standard bounds the depth by the log2 CTB size less the smallest log2 transform
         // size. For CTBs of 64 and transforms of 4 that is 6 - 2 = 4, so 5 is the first value
         // refused.
         return with_sps({.damage = {{"max_transform_hierarchy_depth_inter", 5}}});
     }},
    {"IOLV265D_Decode : the value of max_transform_hierarchy_depth_intra is 5,it should be less "
     "than 5 !\n",
     0, kSps,
     [] {
         return with_sps({.damage = {{"max_transform_hierarchy_depth_intra", 5}}});
     }},
    {"IOLV265D_Decode : the value of pcm_bit_depth_luma is error !\n", 0, kSps,
     [] { return with_sps({.pcm = true, .pcm_bits = 9}); }},
    {"IOLV265D_Decode : the value of pcm_sample_bit_depth_chroma is error !\n", 0, kSps,
     [] {
         // Stored less one, so 8 means nine bits for samples of an 8-bit picture. Chroma alone is
         // damaged, since pcm_bits of 9, as in the row before, ends in the luma message.
         return with_sps({.pcm = true, .damage = {{"pcm_sample_bit_depth_chroma_minus1", 8}}});
     }},
    {"IOLV265D_Decode : the value of log2_min_pcm_coding_block_size is error !\n", 0, kSps,
     [] { return with_sps({.log2_min_cb = 4, .log2_diff_cb = 2, .pcm = true}); }},
    {"IOLV265D_Decode : the value of log2_diff_max_min_pcm_luma_coding_block_size is error !\n", 0,
     kSps, [] { return with_sps({.pcm = true, .log2_min_pcm = 5, .log2_diff_pcm = 1}); }},
    {"IOLV265D_Decode : the value of num_short_term_ref_pic_sets is 65,it should be less than 65 "
     "!\n",
     0, kSps,
     [] {
         // Just the count is wrong. It has to be refused before any set is read, as the data that
         // follows does not hold 65 of them.
         return with_sps({.damage = {{"num_short_term_ref_pic_sets", 65}}});
     }},
    {"IOLV265D_Decode : the value of num_long_term_ref_pics_sps is 33,it should be in the range "
     "of 0~32 !\n",
     0, kSps,
     [] {
         // The count is coded when long-term pictures are enabled, hence the option next to the
         // damage.
         return with_sps({.long_term = true, .damage = {{"num_long_term_ref_pics_sps", 33}}});
     }},
    {"IOLV265D_Decode : the value of scaling_list_pred_matrix_id_delta should be in the range of "
     "0~iMatrixId !\n",
     0, kSps,
     [] {
         // The delta is subtracted from the index of the current matrix to find the one to copy.
         // For matrix 0 or 1 a delta of 2 would lead to a negative index, so it must be refused
         // before it is used. Both options are needed: one enables scaling lists, the other puts
         // the list data into the SPS.
         return with_sps({.scaling_list = true,
                          .scaling_list_data = true,
                          .damage = {{"scaling_list_pred_matrix_id_delta", 2}}});
     }},
    {"IOLV265D_Decode : the value of scaling_list_dc_coef should be in the range of 1~255 !\n", 0,
     kSps,
     [] {
         // The DC value is coded less 8, so -8 stands for 0, just below the lowest value of 1.
         return with_sps({.scaling_list = true,
                          .scaling_list_data = true,
                          .damage = {{"scaling_list_dc_coef_minus8", -8}}});
     }},
    {"IOLV265D_Decode : the value of scaling_list_delta_coef should be in the range of -128~127 "
     "!\n",
     0, kSps,
     [] {
         // One past the top of the range. The range is tested on the delta itself, before it is
         // added to the coefficient.
         return with_sps({.scaling_list = true,
                          .scaling_list_data = true,
                          .damage = {{"scaling_list_delta_coef", 128}}});
     }},
    {"IOLV265D_Decode : the value of ScalingList should be bigger than 0 !\n", 0, kSps,
     [] {
         // This delta is well inside -128 to 127, so the range check passes. The running
         // coefficient starts at 8, however, and 8 - 8 = 0, and a scaling factor of 0 is not
         // allowed.
         return with_sps({.scaling_list = true,
                          .scaling_list_data = true,
                          .damage = {{"scaling_list_delta_coef", -8}}});
     }},
    {"IOLV265D_Decode : the value of num_negative_pics is 5,it should be less than "
     "sps_max_dec_pic_buffering !\n",
     0, kSps,
     [] {
         // Five pictures before the current one, while the default SPS has room for four besides
         // the current picture.
         return with_sps({.st_rps = {{5, 0}}});
     }},
    // Refused as soon as the set holds more than sps_max_dec_pic_buffering_minus1 pictures.
    {"IOLV265D_Decode : the value of num_positive_pics is out of the range!\n", 0, kSps,
     [] {
         // The three negative pictures fit in the limit of 4, so that check passes. The two
         // positive ones make 3 + 2 = 5, and the fault is found at the second count.
         return with_sps({.st_rps = {{3, 2}}});
     }},
    {"IOLV265D_Decode : the value of delta_poc_s0_minus1 is 32768,it should be less than 32768 "
     "!\n",
     0, kSps,
     [] {
         // The set needs one negative picture, or the field would not be coded at all. 32768 is
         // the first value past the range.
         return with_sps({.st_rps = {{1, 0}}, .damage = {{"delta_poc_s0_minus1", 32768}}});
     }},
    {"IOLV265D_Decode : the value of delta_poc_s1_minus1 is 32768,it should be less than 32768 "
     "!\n",
     0, kSps,
     [] {
         // The same for a picture after the current one, which is why the counts are swapped to 0
         // and 1.
         return with_sps({.st_rps = {{0, 1}}, .damage = {{"delta_poc_s1_minus1", 32768}}});
     }},
};

TEST(HevcMessages, SequenceParameterSet) {
    check_message_rows(kSpsRows);
}

// With iMaxPPSNum of 8 the ids 0 to 7 fit, so 8 is the first one refused, while 64 fails the fixed
// limit. Offsets for beta and tc are coded halved: 7 is reported as 14 and -7 as -14. For 10-bit
// video the QP range reaches lower by 6 for each extra bit, thus -26 - 12 = -38, and the row uses
// -39. Rows on tiles set the picture size through the SPS, because tile counts and widths are
// checked against it.
const MessageRow kPpsRows[] = {
    {"IOLV265D_Decode : the value of pps_pic_parameter_set_id is 64, it should be less than 64 "
     "!\n",
     0, kPps, [] { return with_pps({.id = 64}); }},
    {"IOLV265D_Decode : The value of pps_pic_parameter_set_id is 8, which is more than the value "
     "of iMaxPPSNumMinus1,Please enlarge the parameter of iMaxPPSNum !\n",
     0, kPps, [] { return with_pps({.id = 8}); }, [](IOLV265D_InitParam& p) { p.iMaxPPSNum = 8; }},
    {"IOLV265D_Decode : the value of pps_seq_parameter_set_id is 3, it should be less than "
     "iMaxSPSNum - 1!\n",
     0, kPps, [] { return with_pps({.sps_id = 3}); }, max_sps(2)},
    {"IOLV265D_Decode : The ID of SPS that current PPS refered is 1, which is not exist!\n", 0,
     kPps, [] { return with_pps({.sps_id = 1}); }},
    {"IOLV265D_Decode : the value of num_ref_idx_l0_default_active_minus1 is 15, it should be "
     "less than 15!\n",
     0, kPps,
     [] {
         // Stored less one, so 15 would mean 16 active pictures; the highest value accepted is 14.
         return with_pps({.damage = {{"num_ref_idx_l0_default_active_minus1", 15}}});
     }},
    {"IOLV265D_Decode : the value of num_ref_idx_l1_default_active_minus1 is 15, it should be "
     "less than 15!\n",
     0, kPps,
     [] {
         return with_pps({.damage = {{"num_ref_idx_l1_default_active_minus1", 15}}});
     }},
    {"IOLV265D_Decode : the value of init_qp_minus26 is -27, it should be in the range of -26 to "
     "25!\n",
     0, kPps, [] { return with_pps({.init_qp_minus26 = -27}); }},
    // 10-bit streams go down to -38, the message names the 8-bit bound.
    {"IOLV265D_Decode : the value of init_qp_minus26 is -39, it should be in the range of -26 to "
     "25!\n",
     0, kPps, [] { return with_pps({.init_qp_minus26 = -39}, {.bit_depth = 10}); }},
    {"IOLV265D_Decode : the value of diff_cu_qp_delta_depth is 4, it should be in the range of 0 "
     "to 3!\n",
     0, kPps, [] { return with_pps({.cu_qp_delta = true, .diff_cu_qp_delta_depth = 4}); }},
    {"IOLV265D_Decode : the value of pps_cb_qp_offset is 13, it should be in the range of -12 to "
     "12!\n",
     0, kPps, [] { return with_pps({.cb_qp_offset = 13}); }},
    {"IOLV265D_Decode : the value of pps_cr_qp_offset is -13, it should be in the range of -12 to "
     "12!\n",
     0, kPps, [] { return with_pps({.cr_qp_offset = -13}); }},
    {"IOLV265D_Decode : tile and wpp can not be both open!\n", 0, kPps,
     [] { return with_pps({.tiles = true, .wpp = true, .tile_cols = 2}, {.width = 256}); }},
    {"IOLV265D_Decode : the value of num_tile_columns is 3,it should not be bigger than "
     "iPicWidthInCtbsY!\n",
     0, kPps, [] { return with_pps({.tiles = true, .tile_cols = 3}, {.width = 128}); }},
    {"IOLV265D_Decode : the value of num_tile_rows is 2,it should not be bigger than "
     "iPicHeightInCtbsY!\n",
     0, kPps, [] { return with_pps({.tiles = true, .tile_rows = 2}); }},
    {"IOLV265D_Decode : num_tile_columns and num_tile_rows should not be both equal to 1!\n", 0,
     kPps, [] { return with_pps({.tiles = true}); }},
    {"IOLV265D_Decode : column_width[1] of tile is 0, it should be bigger than 0!\n", 0, kPps,
     [] {
         // A width of 640 is ten CTBs of 64. The coded 9 means a first column of ten, which leaves
         // 10 - 10 = 0 for the last one, whose width is not coded but worked out from the rest.
         return with_pps({.tiles = true, .tile_cols = 2, .uniform = false, .col_widths = {9}},
                         {.width = 640});
     }},
    {"IOLV265D_Decode : column_width[0] of tile is 128, it should be bigger than 256!\n", 1, kTaken,
     [] {
         // The coded 1 means two CTBs, thus 128 luma samples. That is under the minimum of 256 but
         // can be decoded, so it is logged at level 1 and the PPS is taken.
         return with_pps({.tiles = true, .tile_cols = 2, .uniform = false, .col_widths = {1}},
                         {.width = 640});
     }},
    {"IOLV265D_Decode : row_height[0] of tile is 16, it should be bigger than 64!\n", 1, kTaken,
     [] { return with_pps({.tiles = true, .tile_rows = 3}, pcm_sps({})); }},
    {"IOLV265D_Decode : the value of pps_beta_offset is 14,it should be in the range of -12~12!\n",
     0, kPps, [] { return with_pps({.beta_div2 = 7}); }},
    {"IOLV265D_Decode : the value of pps_tc_offset is -14,it should be in the range of -12~12!\n",
     0, kPps, [] { return with_pps({.tc_div2 = -7}); }},
    {"IOLV265D_Decode : the value of pps_scaling_list_data_present_flag is 1,it should be equal "
     "to 0 when scaling_list_enabled_flag is equal to 0!\n",
     0, kPps, [] { return with_pps({.scaling_list_data = true}); }},
    {"IOLV265D_Decode : the value of log2_parallel_merge_level is 7,it should not be bigger than "
     "CtbLog2SizeY!\n",
     0, kPps, [] { return with_pps({.log2_parallel_merge_level = 7}); }},
    {"IOLV265D_Decode : The value of slice_segment_header_extension_present_flag is 1, it should "
     "be equal to 0!\n",
     1, kTaken, [] { return with_pps({.header_extension = true}); }},
};

TEST(HevcMessages, PictureParameterSet) {
    check_message_rows(kPpsRows);
}

// A fault in the VUI makes the whole SPS fail: the rows all expect the SPS error at level 0. They
// start from full_vui, so that the optional fields they damage are present.
const MessageRow kVuiRows[] = {
    {"IOLV265D_Decode : the value of matrix_coeffs is error !\n", 0, kSps,
     [] {
         // Matrix 0 is the identity matrix, which the standard does not allow when luma and chroma
         // have different bit depths. The depths of 8 and 10 are each valid by themselves, so the
         // SPS gets as far as the VUI.
         return with_sps(
             full_vui({.bit_depth = 8, .bit_depth_chroma = 10, .damage = {{"matrix_coeffs", 0}}}));
     }},
    {"IOLV265D_Decode : the value of chroma_sample_loc_type_top_field is error !\n", 0, kSps,
     [] {
         // The types run from 0 to 5, so 6 is the first one refused.
         return with_sps(full_vui({.damage = {{"chroma_sample_loc_type_top_field", 6}}}));
     }},
    {"IOLV265D_Decode : the value of chroma_sample_loc_type_bottom_field is error !\n", 0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"chroma_sample_loc_type_bottom_field", 6}}}));
     }},
    {"IOLV265D_Decode : the value of field_seq_flag is error !\n", 0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"field_seq_flag", 1}}}));
     }},
    {"IOLV265D_Decode : the value of frame_field_info_present_flag is error !\n", 0, kSps,
     [] {
         // The damaged flag is in the profile part of the SPS, not in the VUI. The VUI check
         // compares it with frame_field_info_present_flag, so the fault shows up under the name of
         // the latter.
         return with_sps(full_vui({.damage = {{"general_interlaced_source_flag", 1}}}));
     }},
    {"IOLV265D_Decode : The value of conf_win_left_offset and conf_win_right_offset is error!\n", 0,
     kSps,
     [] {
         // The default display window shares the message text of the conformance window, so the
         // same sentence in a log can come from either. Here 32 units again crop 64 columns.
         return with_sps(full_vui({.damage = {{"def_disp_win_left_offset", 32}}}));
     }},
    {"IOLV265D_Decode : The value of conf_win_top_offset and conf_win_bottom_offset is error!\n", 0,
     kSps,
     [] {
         // The bottom offset is used here, so that the vertical check is the one that fails.
         return with_sps(full_vui({.damage = {{"def_disp_win_bottom_offset", 32}}}));
     }},
    {"IOLV265D_Decode : the value of vui_num_units_in_tick is error !\n", 0, kSps,
     [] { return with_sps(full_vui({.vui_num_units_in_tick = 0})); }},
    {"IOLV265D_Decode : the value of vui_time_scale is error !\n", 0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"vui_time_scale", 0}}}));
     }},
    {"IOLV265D_Decode : the value of vui_poc_proportional_to_timing_flag should be equal to "
     "vps_poc_proportional_to_timing_flag!\n",
     0, kSps, [] { return with_sps(full_vui(), {.timing = true, .poc_ticks = 3}); }},
    {"IOLV265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is out of the range of "
     "0~2^32-2!\n",
     0, kSps,
     [] {
         // The range covers what can be coded, so the data is cut off before the field, as in the
         // VPS row for its counterpart. The option for the ticks makes the writer get to that
         // field.
         return with_sps(full_vui(
             {.vui_poc_ticks = 0, .damage = {cut_before("vui_num_ticks_poc_diff_one_minus1")}}));
     }},
    {"IOLV265D_Decode : The value of vui_num_ticks_poc_diff_one_minus1 is not equal to "
     "vps_num_ticks_poc_diff_one_minus1!\n",
     0, kSps,
     [] { return with_sps(full_vui({.vui_poc_ticks = 4}), {.timing = true, .poc_ticks = 3}); }},
    {"IOLV265D_Decode : DecodeHRD is error !\n", 0, kSps,
     [] {
         // The HRD syntax is shared with the VPS, but a fault in it is expected here as this
         // general message with the SPS error. The same count in a VPS is expected as a message
         // naming cpb_cnt_minus1, with the VPS error.
         return with_sps(full_vui({.damage = {{"cpb_cnt_minus1", 32}}}));
     }},
    {"IOLV265D_Decode : the value of min_spatial_segmentation_idc is 4096,it should be in the "
     "range of 0~4095!\n",
     0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"min_spatial_segmentation_idc", 4096}}}));
     }},
    {"IOLV265D_Decode : the value of max_bytes_per_pic_denom is 17,it should be less than 17!\n", 0,
     kSps,
     [] {
         // 16 is the highest value accepted; the same holds for the bits per smallest coding unit
         // in the next row.
         return with_sps(full_vui({.damage = {{"max_bytes_per_pic_denom", 17}}}));
     }},
    {"IOLV265D_Decode : the value of max_bits_per_min_cu_denom is 17,it should be less than "
     "17!\n",
     0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"max_bits_per_min_cu_denom", 17}}}));
     }},
    {"IOLV265D_Decode : the value of log2_max_mv_length_horizontal is 17,it should be less than "
     "17!\n",
     0, kSps,
     [] {
         return with_sps(full_vui({.damage = {{"log2_max_mv_length_horizontal", 17}}}));
     }},
    {"IOLV265D_Decode : the value of log2_max_mv_length_vertical is 16,it should be less than "
     "16!\n",
     0, kSps,
     [] {
         // The vertical limit is one lower than the horizontal one: 16 is refused here, while the
         // row above needs 17.
         return with_sps(full_vui({.damage = {{"log2_max_mv_length_vertical", 16}}}));
     }},
};

TEST(HevcMessages, Vui) {
    check_message_rows(kVuiRows);
}

// The count is stored less one, so this is two entries. Comparing an entry with the one before it
// takes at least two.
const HrdOpts kTwoEntries = {.cpb_cnt_minus1 = 1};
// Sub-picture parameters add a size and a rate for decoding units to each entry; without them the
// "du" fields are not coded.
const HrdOpts kSubPicture = {.sub_pic = true, .cpb_cnt_minus1 = 1};

// The HRD goes through the VPS in these rows, so they expect the VPS error. From one entry to the
// next the bit rate has to rise and the buffer size must not, and the rows break this in the
// second entry. Rows about a range up to 2^32-2 cut the data before the field instead of writing a
// value.
const MessageRow kHrdRows[] = {
    {"IOLV265D_Decode : The value of elemental_duration_in_tc_minus1[0] is 2048, should be less "
     "than 2048!\n",
     0, kVps,
     [] {
         return Nals{make_vps(vps_hrd({}, {{"elemental_duration_in_tc_minus1", 2048}}))};
     }},
    {"IOLV265D_Decode : The value of cpb_cnt_minus1[0] is 32, should be less than 32!\n", 0, kVps,
     [] {
         return Nals{make_vps(vps_hrd({}, {{"cpb_cnt_minus1", 32}}))};
     }},
    {"IOLV265D_Decode : The value of bit_rate_value_minus1 is out of the range of 0~2^32-2!\n", 0,
     kVps, [] { return Nals{make_vps(vps_hrd({}, {cut_before("bit_rate_value_minus1")}))}; }},
    {"IOLV265D_Decode : The value of bit_rate_value_minus1[i] is less than "
     "bit_rate_value_minus1[i-1]!\n",
     0, kVps,
     [] {
         // The 1 at the end of the damage selects the second entry. Its rate of 1000 fails to rise
         // above that of the first.
         return Nals{make_vps(vps_hrd(kTwoEntries, {{"bit_rate_value_minus1", 1000, 1}}))};
     }},
    {"IOLV265D_Decode : The value of cpb_size_value_minus1 is out of the range of 0~2^32-2!\n", 0,
     kVps, [] { return Nals{make_vps(vps_hrd({}, {cut_before("cpb_size_value_minus1")}))}; }},
    {"IOLV265D_Decode : The value of cpb_size_value_minus1[i] is greater than "
     "cpb_size_value_minus1[i-1]!\n",
     0, kVps,
     [] {
         // Here the second size is the larger one, which breaks the rule that sizes do not grow
         // while rates do.
         return Nals{make_vps(vps_hrd(kTwoEntries, {{"cpb_size_value_minus1", 2001, 1}}))};
     }},
    {"IOLV265D_Decode : The value of cpb_size_du_value_minus1 is out of the range of 0~2^32-2!\n",
     0, kVps,
     [] { return Nals{make_vps(vps_hrd(kSubPicture, {cut_before("cpb_size_du_value_minus1")}))}; }},
    {"IOLV265D_Decode : The value of cpb_size_du_value_minus1[i] is greater than "
     "cpb_size_du_value_minus1[i-1]!\n",
     0, kVps,
     [] {
         return Nals{make_vps(vps_hrd(kSubPicture, {{"cpb_size_du_value_minus1", 1501, 1}}))};
     }},
    {"IOLV265D_Decode : The value of bit_rate_du_value_minus1 is out of the range of 0~2^32-2!\n",
     0, kVps,
     [] { return Nals{make_vps(vps_hrd(kSubPicture, {cut_before("bit_rate_du_value_minus1")}))}; }},
    {"IOLV265D_Decode : The value of bit_rate_du_value_minus1[i] is not bigger than "
     "bit_rate_du_value_minus1[i-1]!\n",
     0, kVps,
     [] {
         return Nals{make_vps(vps_hrd(kSubPicture, {{"bit_rate_du_value_minus1", 900, 1}}))};
     }},
};

TEST(HevcMessages, Hrd) {
    check_message_rows(kHrdRows);
}

std::vector<uint8_t> vps_ext(VpsExtOpts e, Damages damage = {}) {
    // The address of the parameter is good for the length of this call, and that is enough,
    // because the result is finished bytes and keeps no pointer to it.
    return make_vps({.ext = &e, .damage = std::move(damage)});
}

// The extension describes the second layer, so the decoder is created with two_layers in these
// rows. An added layer set is coded when more than one layer is independent, which is why that row
// turns the dependency off. For the output layer sets, the two layer sets and the three added ones
// give the 5 in the message.
const MessageRow kVpsExtensionRows[] = {
    {"IOLV265D_Decode : uiNumViews is 2, it should be in the range of 0~2!\n", 0, kVps,
     [] {
         // A length of zero bits leaves one possible view id, 1 << 0 = 1, but the multiview stream
         // has two views.
         return Nals{vps_ext({.multiview = true}, {{"view_id_len", 0}})};
     },
     two_layers},
    {"IOLV265D_Decode : The value of vps_num_add_layer_sets is 1, it should be equal to 0!\n", 0,
     kVps, [] { return Nals{vps_ext({.dependent = false, .num_add_layer_sets = 1})}; }, two_layers},
    {"IOLV265D_Decode : The value of sub_layers_vps_max_minus1 is 1, it should be in the range of "
     "0~max_sub_layers_minus1!\n",
     0, kVps, [] { return Nals{vps_ext({.sub_layers_max_minus1 = 1})}; }, two_layers},
    {"IOLV265D_Decode : The value of NumOutputLayerSets is 5, now it supposed to be 3\n", 0, kVps,
     [] { return Nals{vps_ext({.num_add_olss = 3})}; }, two_layers},
    {"IOLV265D_Decode : The value of vps_num_rep_formats_minus1 is 2, it should not be larger than "
     "1!\n",
     0, kVps, [] { return Nals{vps_ext({.num_rep_formats_minus1 = 2})}; }, two_layers},
    {"IOLV265D_Decode : The value of vps_direct_dep_type_len_minus2 is 31, it should be in the "
     "range of 0~30!\n",
     0, kVps, [] { return Nals{vps_ext({.direct_dep_type_len_minus2 = 31})}; }, two_layers},
};

TEST(HevcMessages, SecondLayerVpsExtension) {
    check_message_rows(kVpsExtensionRows);
}

// The chroma location can only be coded for 4:2:0 pictures, and no other SPS gets this far:
// the VUI parser is given a record of another format.
TEST(HevcMessages, ChromaLocationOfAnotherFormat) {
    MessageRun run;
    // The parser needs a VPS to compare with. This one has to be taken first, so that entry 0 of
    // the decoder's VPS table is filled when it is passed on below.
    ASSERT_EQ(run.feed(make_vps()), kTaken);
    auto* obj = object(run.dec);
    // Cleared to zero and filled by hand, bypassing the SPS parser, which refuses this chroma
    // format before it comes to the VUI.
    h265d::H265D_SPS sps = {};
    sps.chroma_format_idc = 2;
    // Ordinary, equal depths, so that the chroma format is the one unusual thing about the record.
    sps.BitDepthY = sps.BitDepthC = 8;
    FieldWriter w;
    // Three flags in one write, all zero, so none of the optional parts before the chroma location
    // is present.
    w.u(0, 3);  // aspect ratio, overscan, video signal
    w.u(1, 1);  // chroma_loc_info_present_flag
    // The two location types, top field and bottom field. Both are 0 and in range, so their own
    // messages cannot come up and the error has to be about the flag.
    w.ue(0);
    w.ue(0);
    w.trailing();
    // Kept in a named variable because the bitstream is set up with a pointer to these bytes and
    // they must live until the parser is done.
    const std::vector<uint8_t> rbsp = w.bytes();
    h265d::H265D_Bitstream bs;
    h265d::h265d_bs_init(&bs, rbsp.data(), static_cast<int32_t>(rbsp.size()));
    // Drops anything logged so far, since the whole log is compared below.
    run.h.log.clear();
    // Called directly, so the result is the parser's own -1 and not one of the error codes that
    // the decode call returns.
    EXPECT_EQ(h265d::h265d_parse_vui(obj, obj->apstVPS[0], &sps, &bs), -1);
    // The entry begins with the level, 0, and a colon. Comparing the full list also proves that
    // nothing else was logged.
    EXPECT_EQ(run.h.log, std::vector<std::string>{
                             "0:IOLV265D_Decode : the value of chroma_loc_info_present_flag is "
                             "error !\n"});
}

}  // namespace
