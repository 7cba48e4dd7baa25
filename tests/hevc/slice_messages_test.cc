// The decoder's messages of slice segment headers (with their reference sets, lists and
// prediction weights), the picture store, slice data, coding trees, residuals and the
// multithreaded collection: one row each, with the record the message guards damaged just so,
// checked for its text, level and code. The pictures are 64 x 48 in CTBs of 16; an IDR picture
// of PCM coding units comes first where a slice needs a reference.
#include <gtest/gtest.h>

#include "player/hevc/threads/h265d_mt_state.h"
#include "tests/hevc/decode_run.h"
#include "tests/hevc/message_rows.h"
#include "tests/hevc/slice_writer.h"

namespace {

using namespace hevc_test;

constexpr uint32_t kSlice = IOLV265D_ERR_SLICE;
constexpr uint32_t kSliceData = IOLV265D_ERR_SLICE_DATA;
constexpr uint32_t kCollection = 0xFFFFFFFFu;  // -1 of the multithreaded collection

// Namespace-scope constants are initialised from top to bottom, and kLongTerm further down calls
// base_sps(), which reads this object. It has to stay above them.
const PcmStreamOpts kPcm;  // 64 x 48

SpsOpts base_sps() {
    return pcm_sps(kPcm);
}

// The PCM samples of the IDR picture.
std::vector<uint8_t> pcm_data() {
    // The fixed seed gives the same samples on every call, so streams built separately are byte
    // for byte equal. no_slot_for_idr() relies on this when it counts allocations on a copy of the
    // stream.
    std::mt19937 rng(1);
    return pcm_substreams(kPcm, rng)[0];
}

// NAL type 20 is an IDR picture without leading pictures, and slice type 2 is I. The other types
// used here are 1 for P and 0 for B.
const SliceOpts kIdr = {.nal_type = 20, .slice_type = 2};

// The sets, then the IDR picture (its slice of these options).
Nals idr_stream(const SpsOpts& sps, const PpsOpts& pps = {}, const SliceOpts& idr = kIdr) {
    // The slice is the last unit on purpose: callers insert units before it at end() - 1, or split
    // it off to feed it by itself.
    return {make_vps(), make_sps(sps), make_pps(pps), slice_nal(sps, pps, idr, pcm_data())};
}

// The IDR picture of the base sets, then a slice (with no data) of these options.
Nals after_idr(const SliceOpts& s, const SpsOpts& sps = base_sps(), const PpsOpts& pps = {}) {
    // The intact IDR picture, POC 0, is what the slice refers to. The slice can do without data
    // because the rows expect its header to be refused before any coding tree is read.
    Nals units = idr_stream(sps, pps);
    units.push_back(slice_nal(sps, pps, s));
    return units;
}

// A second slice segment of the IDR picture.
SliceOpts idr_segment(int address) {
    // Copying kIdr keeps the NAL type and slice type equal to those of the first segment, so a row
    // changes just the field it is about. The address counts CTBs, and a picture of 4 x 3 CTBs has
    // the addresses 0 to 11.
    SliceOpts s = kIdr;
    s.first = false;
    s.address = address;
    return s;
}

// The IDR picture alone, its slice of these options.
Nals damaged_idr(const SliceOpts& idr, const SpsOpts& sps = base_sps(), const PpsOpts& pps = {}) {
    return idr_stream(sps, pps, idr);
}

// A P picture of POC 1 whose CTUs are all skipped.
std::vector<uint8_t> skipped_p(const SpsOpts& sps, const PpsOpts& pps) {
    CabacEncoder enc;
    // Initialisation type 1 is that of P slices, and 26 is the slice QP. Both have to match the
    // slice header, since the decoder derives its starting context states from them.
    enc.init_contexts(1, 26);
    // The arguments cover all 12 CTUs of the picture, 4 in a row. Unlike the slices of
    // after_idr(), this one has data and leaves a whole picture to refer to.
    return slice_nal(sps, pps, {}, skip_ctus(enc, 0, 12, 4));
}

InitChange max_refs(int n) {
    // The number is captured by value because the returned function runs after max_refs() has
    // returned.
    return [n](IOLV265D_InitParam& p) { p.iMaxRefNum = n; };
}

// The allocation of the IDR picture's slot fails (the last one its slice makes).
InitChange no_slot_for_idr() {
    // The call to fail is found by measuring. A probe run with no failure set is fed the same IDR
    // stream, and its count of allocator calls after the slice gives the last call's index,
    // counted from 0, as calls - 1. This needs a row whose stream begins with exactly
    // idr_stream(base_sps()); with other sets the count could point at another allocation.
    return [](IOLV265D_InitParam& p) {
        const Nals units = idr_stream(base_sps());
        MessageRun probe;
        std::vector<std::string> logged;
        probe.feed_all(Nals(units.begin(), units.end() - 1), &logged);
        probe.feed(units.back());
        static_cast<Harness*>(p.pUserData)->fail_at = probe.h.calls - 1;
    };
}

// The SPS lists three long-term pictures, so a slice may take 0 to 3 of them and index them with 0
// to 2. An index is coded in Ceil(Log2(3)) = 2 bits, which leaves room for the invalid value 3.
const SpsOpts kLongTerm = [] {
    SpsOpts s = base_sps();
    s.long_term = true;
    s.num_long_term_ref_pics_sps = 3;
    return s;
}();

// Each of these PPS options makes the slice header carry a syntax element that is absent
// otherwise. A row that damages such an element has to pass the matching PPS, or there would be
// nothing in the header to damage.
const PpsOpts kChromaOffsets = {.slice_chroma_qp_offsets = true};
const PpsOpts kDeblockingOverride = {.deblocking_override = true};
const PpsOpts kTiles = {.tiles = true, .tile_cols = 2};
const PpsOpts kWavefronts = {.wpp = true};
const PpsOpts kListsModification = {.lists_modification = true};

// A row gives the text, the level, the code, a function that builds the units and, where the
// decoder must be set up differently, a change to its init parameters. In this table the unit that
// the message is about comes last, and values mostly lie one step outside their range.
const MessageRow kSliceHeaderRows[] = {
    {"IOLV265D_Decode : the value of nuh_temporal_id is 1, it is not equal to firstSliceSegment "
     "nuh_temporal_id!\n",
     0, kSlice,
     [] {
         // The IDR slice before it has temporal id 0, so a segment of the same picture with 1
         // contradicts it.
         SliceOpts s = idr_segment(6);
         s.temporal_id = 1;
         return after_idr(s);
     }},
    {"IOLV265D_Decode : the value of slice_pic_parameter_set_id is 64, it should be in the range "
     "of 0~(iMaxPPSNum - 1)!\n",
     0, kSlice, [] { return damaged_idr({.nal_type = 20, .pps_id = 64, .slice_type = 2}); }},
    {"IOLV265D_Decode : The ID of PPS that current SliceHeader refered is 5, which is not "
     "exist!\n",
     0, kSlice, [] { return damaged_idr({.nal_type = 20, .pps_id = 5, .slice_type = 2}); }},
    {"IOLV265D_Decode : The ID of SPS that current Slice refered is 1, which is not exist!\n", 0,
     kSlice,
     [] {
         // The PPS arrives while SPS 1 is still good. The second SPS with the same id has an
         // unsupported chroma format and is refused, and the message shows that the refusal also
         // drops the earlier SPS 1. The slice itself is written from the good SPS, so its header
         // is well formed.
         SpsOpts sps = base_sps();
         sps.id = 1;
         SpsOpts broken = sps;
         broken.chroma_format_idc = 2;
         const PpsOpts pps = {.sps_id = 1};
         return Nals{make_vps(), make_sps(sps), make_pps(pps), make_sps(broken),
                     slice_nal(sps, pps, kIdr, pcm_data())};
     }},
    {"IOLV265D_Decode : The ID of VPS that current Slice refered is 0, which is not exist!\n", 0,
     kSlice,
     [] {
         // The damaged VPS goes between the PPS and the slice. It has the id of the good one, and
         // after its refusal the slice finds no VPS 0 although a valid one was sent first.
         Nals units = idr_stream(base_sps());
         units.insert(units.end() - 1, make_vps({.damage = {{"vps_max_layers_minus1", 2}}}));
         return units;
     }},
    {"IOLV265D_Decode : the value of slice_segment_address is 12, it should be less than "
     "PicSizeInCtbsY,whose value is 12 !\n",
     0, kSlice, [] { return after_idr(idr_segment(12)); }},
    {"IOLV265D_Decode : the independent slice segment header is invalid !\n", 0, kSlice,
     [] {
         const PpsOpts pps = {.dependent_slices = true};
         Nals units = idr_stream(base_sps(), pps);
         // Slice type 3 gets this independent segment refused. The dependent segment at address 8
         // takes its missing header fields from the independent one before it, so it has no valid
         // header to copy, even though the IDR picture's first slice was good.
         SliceOpts refused = idr_segment(4);
         refused.slice_type = 3;
         SliceOpts dependent = idr_segment(8);
         dependent.dependent = true;
         units.push_back(slice_nal(base_sps(), pps, refused));
         units.push_back(slice_nal(base_sps(), pps, dependent));
         return units;
     }},
    {"IOLV265D_Decode : the value of slice_type is 3, it should be in the range of 0~2!\n", 0,
     kSlice, [] { return damaged_idr({.nal_type = 20, .slice_type = 3}); }},
    {"IOLV265D_Decode : the value of slice_type is 1, it should be equal to 2!\n", 0, kSlice,
     [] { return damaged_idr({.nal_type = 20, .slice_type = 1}); }},
    // A sub-layer whose buffer keeps no picture besides the one decoded has no references.
    {"IOLV265D_Decode : the value of slice_type is 1, it should be equal to 2!\n", 0, kSlice,
     [] {
         SpsOpts sps = base_sps();
         sps.max_dec_pic_buffering_minus1 = 0;
         return after_idr({.before = {}}, sps);
     }},
    {"IOLV265D_Decode : the first slice segment in pic is not valid, can't get the poc!\n", 0,
     kSlice,
     [] {
         // No slice comes before this one, so a segment that is not the first of its picture has
         // no POC to take over.
         const SpsOpts sps = base_sps();
         return Nals{make_vps(), make_sps(sps), make_pps(),
                     slice_nal(sps, {}, {.first = false, .address = 6})};
     }},
    {"IOLV265D_Decode : the value of colour_plane_id is 1, it should be equal to 0 when "
     "num_short_term_ref_pic_sets is equal to 0!\n",
     0, kSlice, [] { return after_idr({.sps_set = 0}); }},
    {"IOLV265D_Decode : the value of num_long_term_sps is 4, it should be in the range of "
     "0~num_long_term_ref_pics_sps!\n",
     0, kSlice, [] { return after_idr({.lt_sps = 4}, kLongTerm); }},
    {"IOLV265D_Decode : the value of num_long_term_pics is 5, it should not be bigger than "
     "sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n",
     0, kSlice,
     [] {
         // Five pictures coded in the slice header itself exceed the base SPS's limit of 4.
         return after_idr({.lt_lsbs = {0, 1, 2, 3, 4}}, kLongTerm);
     }},
    {"IOLV265D_Decode : the value of uiNumLtRps is 5, it should not be bigger than "
     "sps_max_dec_pic_buffering_minus1[sps_max_sub_layers_minus1]!\n",
     0, kSlice,
     [] {
         // One picture from the SPS and four from the header each stay within their own limits,
         // but their sum of 5 is above 4. This reaches the check on the total and not the one on
         // num_long_term_pics.
         return after_idr({.lt_sps = 1, .lt_lsbs = {0, 1, 2, 3}}, kLongTerm);
     }},
    {"IOLV265D_Decode : the value of lt_idx_sps is 3, it should be in the range of "
     "0~num_long_term_ref_pics_sps-1!\n",
     0, kSlice,
     [] {
         // The value 3 fits the two-bit field but lies past the last of the three entries, 0 to 2.
         return after_idr({.lt_sps = 1, .damage = {{"lt_idx_sps", 3}}}, kLongTerm);
     }},
    {"IOLV265D_Decode : The value of RefPic is 2, should be less than or equal to 1!\n", 0,
     IOLV265D_ERR_REFNUM,
     [] {
         // POC 0 and POC 1 are both really decoded, and the slice of POC 2 refers to both. Nothing
         // is missing, so the count of 2 against the configured maximum of 1 is what fails.
         Nals units = idr_stream(base_sps());
         units.push_back(skipped_p(base_sps(), {}));
         units.push_back(
             slice_nal(base_sps(), {}, {.poc_lsb = 2, .before = {{-1, true}, {-2, true}}}));
         return units;
     },
     max_refs(1)},
    {"IOLV265D_Decode : the value of NumPocTotalCurr is 0, it should be greater than or equal to "
     "1!\n",
     0, kSlice, [] { return after_idr({.before = {}}); }},
    {"IOLV265D_Decode : the value of NumPocTotalCurr is 0, it should be greater than or equal to "
     "1!\n",
     0, kSlice,
     [] {
         // The set does hold a picture, but it is marked as not used by the current one.
         // NumPocTotalCurr counts just the used ones, so it is 0 as with the empty set above.
         return after_idr({.before = {{-1, false}}});
     }},
    {"IOLV265D_Decode : the value of num_ref_idx_l0_active is 16, it should be in the range of "
     "1~15!\n",
     0, kSlice,
     [] {
         return after_idr({.active = {16, 0}});
     }},
    {"IOLV265D_Decode : the value of num_ref_idx_l0_active is 0, it should be in the range of "
     "1~15!\n",
     0, kSlice,
     [] {
         // Asking for two active references makes the writer code the count, and the header is
         // then cut off right before it. The failed read shows up as a count of 0, below the
         // lowest valid value of 1.
         return after_idr(
             {.active = {2, 0}, .damage = {cut_before("num_ref_idx_l0_active_minus1")}});
     }},
    {"IOLV265D_Decode : the value of num_ref_idx_l1_active is 16, it should be in the range of "
     "1~15!\n",
     0, kSlice,
     [] {
         // The slice has to be B to have a second list. List 0 gets a valid count so that the
         // check of list 1 is reached.
         return after_idr({.slice_type = 0, .active = {1, 16}});
     }},
    {"IOLV265D_Decode : the value of pstSliceHeader->list_entry_l0[i] is 3, it should be in the "
     "range of 0~iNumPocTotalCurr -1!\n",
     0, kSlice,
     [] {
         // Three used references allow the entries 0 to 2, coded in Ceil(Log2(3)) = 2 bits, so 3
         // can be written but not used. Two of the references name pictures that do not exist; the
         // row still expects the message about the entry, which is checked before the pictures are
         // looked up.
         return after_idr({.before = {{-1, true}, {-2, true}, {-3, true}}, .list_entry = {{3}, {}}},
                          base_sps(), kListsModification);
     }},
    {"IOLV265D_Decode : the value of pstSliceHeader->list_entry_l1[i] is 3, it should be in the "
     "range of 0~iNumPocTotalCurr -1!\n",
     0, kSlice,
     [] {
         // The entry 0 of the first list is valid, so parsing goes on to the second list and stops
         // there.
         return after_idr({.slice_type = 0,
                           .before = {{-1, true}, {-2, true}, {-3, true}},
                           .list_entry = {{0}, {3}}},
                          base_sps(), kListsModification);
     }},
    {"IOLV265D_Decode : some of the refrence frames is not exist!\n", 0, kSlice,
     [] {
         // The slice has POC 1, so the set asks for POC 1 - 5 = -4, which was never decoded.
         return after_idr({.before = {{-5, true}}});
     }},
    // Bounded by the references of the list it indexes.
    {"IOLV265D_Decode : the value of collocated_ref_idx is 2, it should be in the range of "
     "0~14!\n",
     0, kSlice,
     [] {
         // Temporal motion vectors must be on in both the SPS and the slice for the index to be
         // coded. Two active references allow 0 and 1, so 2 is refused although the text prints
         // the wider range 0~14.
         SpsOpts sps = base_sps();
         sps.temporal_mvp = true;
         return after_idr({.before = {{-1, true}, {-2, true}},
                           .temporal_mvp = true,
                           .active = {2, 0},
                           .collocated_ref_idx = 2},
                          sps);
     }},
    {"IOLV265D_Decode : the value of max_num_merge_cand is 0, it should be in the range of 1~5!\n",
     0, kSlice,
     [] {
         // The header codes the number as a difference from 5, so a coded 5 gives 5 - 5 = 0
         // candidates.
         return after_idr({.damage = {{"five_minus_max_num_merge_cand", 5}}});
     }},
    {"IOLV265D_Decode : the value of slice_cb_qp_offset is 13, it should be in the range of "
     "-12~12!\n",
     0, kSlice,
     [] {
         return damaged_idr({.nal_type = 20, .slice_type = 2, .cb_qp_offset = 13}, base_sps(),
                            kChromaOffsets);
     }},
    {"IOLV265D_Decode : the value of slice_cr_qp_offset is -13, it should be in the range of "
     "-12~12!\n",
     0, kSlice,
     [] {
         return damaged_idr({.nal_type = 20, .slice_type = 2, .cr_qp_offset = -13}, base_sps(),
                            kChromaOffsets);
     }},
    {"IOLV265D_Decode : the value of slice_beta_offset is 14, it should be in the range of "
     "-12~12!\n",
     0, kSlice,
     [] {
         // The header codes half of the offset: 7 stands for 14, while 6 would give the highest
         // valid offset, 12.
         return damaged_idr(
             {.nal_type = 20, .slice_type = 2, .deblocking_override = true, .beta_div2 = 7},
             base_sps(), kDeblockingOverride);
     }},
    // The beta offset is checked first.
    {"IOLV265D_Decode : the value of slice_beta_offset is -14, it should be in the range of "
     "-12~12!\n",
     0, kSlice,
     [] {
         // Both offsets are out of range, -14 and 14, but the row expects just the message about
         // beta. It fixes the order of the two checks.
         return damaged_idr({.nal_type = 20,
                             .slice_type = 2,
                             .deblocking_override = true,
                             .beta_div2 = -7,
                             .tc_div2 = 7},
                            base_sps(), kDeblockingOverride);
     }},
    {"IOLV265D_Decode : the value of slice_tc_offset is 14, it should be in the range of "
     "-12~12!\n",
     0, kSlice,
     [] {
         return damaged_idr(
             {.nal_type = 20, .slice_type = 2, .deblocking_override = true, .tc_div2 = 7},
             base_sps(), kDeblockingOverride);
     }},
    {"IOLV265D_Decode : failed to allocate DPB!\n", 0, kSlice,
     [] { return idr_stream(base_sps()); }, no_slot_for_idr()},
    {"IOLV265D_Decode : it's not first slice segment and failed to allocate DPB before!\n", 0,
     kSlice, [] { return after_idr(idr_segment(6)); }, no_slot_for_idr()},
    {"IOLV265D_Decode : the value of num_entry_point_offsets is error,it is bigger than "
     "pstCurPPS->num_tile_columns * pstCurPPS->num_tile_rows-1\n",
     0, kSlice,
     [] {
         // Two tile columns in one row allow 2 * 1 - 1 = 1 entry point, so 2 is the first number
         // refused.
         return damaged_idr({.nal_type = 20, .slice_type = 2, .entry_points = 2}, base_sps(),
                            kTiles);
     }},
    {"IOLV265D_Decode : the value of num_entry_point_offsets is error,it is bigger than "
     "pstCurSPS->pic_height_in_ctbs-1\n",
     0, kSlice,
     [] {
         // With wavefronts each CTB row but the first has an entry point. 48 rows of samples in
         // CTBs of 16 are 3 CTB rows, so up to 2 are valid.
         return damaged_idr({.nal_type = 20, .slice_type = 2, .entry_points = 3}, base_sps(),
                            kWavefronts);
     }},
    {"IOLV265D_Decode : the value of offset_len is 33, it should be in the range of 1~32!\n", 0,
     kSlice,
     [] {
         return damaged_idr({.nal_type = 20,
                             .slice_type = 2,
                             .entry_points = 1,
                             .damage = {{"offset_len_minus1", 32}}},
                            base_sps(), kWavefronts);
     }},
    // offset_len_minus1 read past the end of the data.
    {"IOLV265D_Decode : the value of offset_len is 0, it should be in the range of 1~32!\n", 0,
     kSlice,
     [] {
         // The entry point makes the header carry offset_len_minus1, and the cut ends the header
         // just before it.
         const SliceOpts idr = {.nal_type = 20,
                                .slice_type = 2,
                                .entry_points = 1,
                                .damage = {cut_before("offset_len_minus1")}};
         // The units are listed by hand because damaged_idr() would append the PCM data. Those
         // bytes would then be read as the missing field, and the read would not run past the end.
         return Nals{make_vps(), make_sps(base_sps()), make_pps(kWavefronts),
                     slice_nal(base_sps(), kWavefronts, idr)};
     }},
    {"IOLV265D_Decode : the value of slice_segment_header_extension_length is 257, it should be in "
     "the range of 0~256!\n",
     0, kSlice,
     [] {
         return damaged_idr({.nal_type = 20, .slice_type = 2, .extension_length = 257}, base_sps(),
                            {.header_extension = true});
     }},
    {"IOLV265D_Decode : the value of slice_qp is -13, it should be in the range of -12~51!\n", 0,
     kSlice, [] { return damaged_idr({.nal_type = 20, .slice_type = 2, .qp_delta = -39}); }},
    // An 8-bit stream's SliceQpY does not go below 0.
    {"IOLV265D_Decode : the value of slice_qp is -1, it should be in the range of -12~51!\n", 0,
     kSlice, [] { return damaged_idr({.nal_type = 20, .slice_type = 2, .qp_delta = -27}); }},
    {"IOLV265D_Decode : the value of slice_qp is 52, it should be in the range of -12~51!\n", 0,
     kSlice, [] { return damaged_idr({.nal_type = 20, .slice_type = 2, .qp_delta = 26}); }},
    {"IOLV265D_Decode : PicWidthInSamplesY is 128, should be less than or equal to 64!\n", 0,
     IOLV265D_ERR_WIDTH,
     [] {
         // The SPS is valid in itself; the width of 128 is refused when the slice makes this SPS
         // active, because the decoder was created for 64.
         SpsOpts sps = base_sps();
         sps.width = 128;
         return damaged_idr(kIdr, sps);
     },
     [](IOLV265D_InitParam& p) { p.iMaxWidth = 64; }},
    {"IOLV265D_Decode : PicHeightInSamplesY is 80, should be less than or equal to 64!\n", 0,
     IOLV265D_ERR_HEIGHT,
     [] {
         // The limit is configured as 48 but the message gives 64, so the decoder works with a
         // larger, rounded limit. The height of 80 is above both values; one of 64 would not bring
         // up this message.
         SpsOpts sps = base_sps();
         sps.height = 80;
         return damaged_idr(kIdr, sps);
     },
     [](IOLV265D_InitParam& p) { p.iMaxHeight = 48; }},
};

TEST(HevcMessages, SliceSegmentHeader) {
    check_message_rows(kSliceHeaderRows);
}

// P slices carry weights under the first flag and B slices under the second, so one PPS serves
// both kinds of weighted().
const PpsOpts kWeighted = {.weighted_pred = true, .weighted_bipred = true};

// A P slice (B with `b`) with weights of which one is damaged.
Nals weighted(Damages damage, bool b = false) {
    return after_idr({.slice_type = b ? 0 : 1, .damage = std::move(damage)}, base_sps(), kWeighted);
}

const MessageRow kPredWeightRows[] = {
    {"IOLV265D_Decode : the value of luma_log2_weight_denom is 8, it should be in the range of "
     "0~7!\n",
     0, kSlice,
     [] {
         return weighted({{"luma_log2_weight_denom", 8}});
     }},
    {"IOLV265D_Decode : the value of chroma_log2_weight_denom is 8, it should be in the range of "
     "0~7!\n",
     0, kSlice,
     [] {
         // The chroma denominator is the luma one plus this delta. The reported 8 comes from the
         // writer's luma denominator of 6 and the delta of 2, so the sum is what is checked.
         return weighted({{"delta_chroma_log2_weight_denom", 2}});
     }},
    {"IOLV265D_Decode : the value of delta_luma_weight_l0 is 128, when luma_weight_l0_flag is 1, "
     "delta_luma_weight_l0 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_luma_weight_l0", 128}});
     }},
    {"IOLV265D_Decode : the value of asLumaOffsetL0 is -129, when luma_weight_l0_flag is 1, "
     "asLumaOffsetL0 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         return weighted({{"luma_offset_l0", -129}});
     }},
    // Checked as coded, not as its lowest 16 bits.
    {"IOLV265D_Decode : the value of asLumaOffsetL0 is 65541, when luma_weight_l0_flag is 1, "
     "asLumaOffsetL0 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         // 65541 is 65536 + 5, so its lowest 16 bits hold the valid offset 5. A decoder that
         // stored the value in 16 bits before checking it would let it pass.
         return weighted({{"luma_offset_l0", 65541}});
     }},
    {"IOLV265D_Decode : the value of delta_chroma_weight_l0 is -129, when chroma_weight_l0_flag "
     "is 1, delta_chroma_weight_l0 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_chroma_weight_l0", -129, 1}});
     }},
    {"IOLV265D_Decode : the value of delta_chroma_offset_l0 is 512, delta_chroma_offset_l0 should "
     "be in the range of -512~511!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_chroma_offset_l0", 512}});
     }},
    {"IOLV265D_Decode : the value of delta_luma_weight_l1 is -129, when luma_weight_l1_flag is 1, "
     "delta_luma_weight_l1 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_luma_weight_l1", -129}}, true);
     }},
    {"IOLV265D_Decode : the value of asLumaOffsetL1 is 128, when luma_weight_l1_flag is 1, "
     "asLumaOffsetL1 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         // The highest valid offset is 127. The slice is B because the weights of list 1 are not
         // coded for P.
         return weighted({{"luma_offset_l1", 128}}, true);
     }},
    {"IOLV265D_Decode : the value of delta_chroma_weight_l1 is 128, when chroma_weight_l0_flag is "
     "1, delta_chroma_weight_l1 should be in the range of -128~127!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_chroma_weight_l1", 128}}, true);
     }},
    {"IOLV265D_Decode : the value of delta_chroma_offset_l1 is -513, delta_chroma_offset_l1 "
     "should be in the range of -512~511!\n",
     0, kSlice,
     [] {
         return weighted({{"delta_chroma_offset_l1", -513, 1}}, true);
     }},
};

TEST(HevcMessages, PredictionWeights) {
    check_message_rows(kPredWeightRows);
}

// The slice header's own short-term set, predicted from the SPS's set of one picture before.
Nals predicted_set(Damages damage) {
    SpsOpts sps = base_sps();
    // The SPS has a single set, and the slice's own set follows it with index 1. Prediction can
    // therefore go back by one set at most.
    sps.st_rps = {{1, 0}};
    return after_idr({.predicted = true, .damage = std::move(damage)}, sps);
}

const MessageRow kSliceRefSetRows[] = {
    {"IOLV265D_Decode : the value of delta_idx_minus1 is 1,it should be less than 1 !\n", 0, kSlice,
     [] {
         // The coded 1 means going back two sets, from index 1 to 1 - 2 = -1, which is before the
         // first set.
         return predicted_set({{"delta_idx_minus1", 1}});
     }},
    {"IOLV265D_Decode : the value of abs_delta_rps_minus1 is 32768,it should be in the range of "
     "0~32767 !\n",
     0, kSlice,
     [] {
         return predicted_set({{"abs_delta_rps_minus1", 32768}});
     }},
    {"IOLV265D_Decode : the value of num_negative_pics is 5,it should be less than "
     "sps_max_dec_pic_buffering !\n",
     0, kSlice,
     [] {
         // Five pictures before the current one are more than the 4 the base SPS allows. The size
         // of the set is refused before anyone asks whether the pictures exist.
         return after_idr({.before = {{-1, true}, {-2, true}, {-3, true}, {-4, true}, {-5, true}}});
     }},
};

TEST(HevcMessages, SliceReferencePictureSets) {
    check_message_rows(kSliceRefSetRows);
}

// The set a slice header predicts from is always one its SPS parsed: the record of the SPS's
// set is damaged after the SPS.
TEST(HevcMessages, PredictionFromASetThatIsNotValid) {
    // The stream is undamaged; no stream can bring about this state, so the test changes the
    // decoder's own record between the sets and the slice.
    const Nals units = predicted_set({});
    MessageRun run;
    std::vector<std::string> logged;
    run.feed_all(Nals(units.begin(), units.end() - 1), &logged);
    object(run.dec)->apstSPS[0]->st_rps[0].iValid = 0;
    // Dropping what was logged so far leaves the log with the last slice's messages alone, so it
    // can be compared as a whole.
    run.h.log.clear();
    EXPECT_EQ(run.feed(units.back()), kSlice);
    EXPECT_EQ(run.h.log,
              std::vector<std::string>{"0:IOLV265D_Decode :  the 0-th candidate short-term RPS is "
                                       "not valid!\n"});
}

// Two layers: a base IDR and P picture of POC 0 and 1, and second-layer pictures of the same
// POCs predicted from them, the second one of these type and with this reference before it.
Nals second_layer(int nal_type, DeltaSet before) {
    LayerStreamOpts o;
    // The pictures are in decoding order: for each POC the base layer comes first, since the
    // second layer's picture is predicted from it.
    o.pictures = {{.layer = 0, .nal_type = 19},
                  {.layer = 1, .nal_type = 19},
                  {.layer = 0, .poc = 1, .slice_type = 1, .before = {{-1, true}}},
                  {.layer = 1, .nal_type = nal_type, .poc = 1, .slice_type = 1, .before = before}};
    return nal_units(make_layer_stream(o));
}

const MessageRow kSecondLayerRows[] = {
    // A CRA picture of the second layer with a reference of its own layer decodes on.
    {"IOLV265D_Decode : The NALU Type is 21, the variable NumPocTotalCurr should be equal to 0!\n",
     1, kTaken,
     [] {
         // Type 21 is CRA, an intra random access type, which should have no references of its own
         // layer. The level is 1 and the unit is still taken, so this is a warning and not a
         // refusal.
         return second_layer(21, {{-1, true}});
     },
     two_layers},
    // The base picture counts as well.
    {"IOLV265D_Decode : The value of RefPic is 2, should be less than or equal to 1!\n", 0,
     IOLV265D_ERR_REFNUM,
     [] {
         // The picture refers to one picture of its own layer and to the base picture of the same
         // POC. That makes 2 where 1 is allowed, while the base layer's P picture with its single
         // reference passes.
         return second_layer(1, {{-1, true}});
     },
     [](IOLV265D_InitParam& p) {
         // A row takes one change of the parameters, so the layer switch and the reference limit
         // are set together here.
         p.iLayerExtFlag = 1;
         p.iMaxRefNum = 1;
     }},
};

TEST(HevcMessages, SecondLayerReferences) {
    check_message_rows(kSecondLayerRows);
}

// The coding unit of a P slice's first CTU: 16 x 16, not merged, with this vector difference.
std::vector<uint8_t> inter_cu(int mvd_x, int mvd_y) {
    const LayerStreamOpts o;
    const LayerPicture p = {.slice_type = 1};
    InterCu cu;
    cu.skip = false;
    cu.mvd[0][0] = mvd_x;
    cu.mvd[0][1] = mvd_y;
    CabacEncoder enc;
    // As in skipped_p(), the type and QP must be those of the slice header. Otherwise the decoder
    // would lose step before it reaches the vector difference.
    enc.init_contexts(1, 26);
    encode_inter_cu(enc, o, p, cu, 0);
    // The terminating bin of 1 ends the slice segment after this CTU. The rows expect decoding to
    // fail earlier, at the vector difference.
    enc.terminate(1);
    enc.bits().align_zero();
    return enc.bits().bytes();
}

Nals p_with_cu(std::vector<uint8_t> data) {
    Nals units = idr_stream(base_sps());
    // The header takes its number of merge candidates from the same defaults that inter_cu()
    // encodes with, so that header and coding unit agree.
    units.push_back(
        slice_nal(base_sps(), {}, {.max_merge_cand = LayerStreamOpts().max_merge_cand}, data));
    return units;
}

// The coding unit of an I slice's first CTU: 16 x 16 intra, luma residual only, the
// quantisation parameter's delta (when `qp_delta` >= 0) and then the DC coefficient, whose
// remaining level has a prefix longer than any 16-bit level takes.
std::vector<uint8_t> intra_cu(int qp_delta) {
    CabacEncoder enc;
    enc.init_contexts(0, 26);
    // Not splitting keeps the 16 x 16 coding unit. It is larger than the smallest size, as the
    // presence of this flag shows, so no part_mode follows for an intra unit.
    enc.decision(h265d::CTX_SPLIT_CU, 0);
    // The base SPS has PCM on, so the flag must be coded, here as 0 to choose ordinary intra
    // prediction. It is a terminating bin and not a context-coded one.
    enc.terminate(0);                             // pcm_flag
    enc.decision(h265d::CTX_PREV_INTRA_LUMA, 1);  // prev_intra_luma_pred_flag
    enc.bypass(0);                                // mpm_idx
    enc.decision(h265d::CTX_INTRA_CHROMA, 0);     // intra_chroma_pred_mode 4
    // The context is 5 minus the log2 of the transform size, and 5 - 4 = 1 for 16 x 16.
    enc.decision(h265d::CTX_SPLIT_TRANSFORM + 1, 0);
    enc.decision(h265d::CTX_CBF_CHROMA, 0);  // cbf_cb
    enc.decision(h265d::CTX_CBF_CHROMA, 0);  // cbf_cr
    // At transform depth 0 the luma flag uses the second context. It must be 1, since with both
    // chroma flags at 0 there would otherwise be no residual and no QP delta.
    enc.decision(h265d::CTX_CBF_LUMA + 1, 1);
    // The delta is in the data only if the PPS enables it. A caller that passes 0 or more has to
    // use kQpDeltas, and one without it has to pass -1, or the bins that follow would be misread.
    if (qp_delta >= 0) {
        // cu_qp_delta_abs: a prefix of up to five context-coded bins, then an Exp-Golomb suffix.
        for (int i = 0; i < 5; i++) {
            // The first bin has its own context and the others share the next one. For 27 the loop
            // writes five ones without a closing zero, and the suffix carries 27 - 5 = 22; for 2
            // it would write 1, 1, 0 and stop.
            enc.decision(h265d::CTX_CU_QP_DELTA + (i > 0 ? 1 : 0), i < qp_delta);
            if (i >= qp_delta)
                break;
        }
        if (qp_delta >= 5)
            encode_exp_golomb(enc, static_cast<uint32_t>(qp_delta - 5), 0);
        enc.bypass(0);  // cu_qp_delta_sign_flag
    }
    // The contexts of a 16 x 16 luma block start at 3 * (4 - 2) = 6. A first bin of 0 in both
    // directions puts the last coefficient at (0, 0), so the DC is the only one and no
    // significance flags follow.
    enc.decision(h265d::CTX_LAST_X + 6, 0);  // last_sig_coeff_x_prefix
    enc.decision(h265d::CTX_LAST_Y + 6, 0);
    // Both flags at 1 give a base level of 3, to which the remaining level is added. The 65539 in
    // the expected message is this 3 plus 65536.
    enc.decision(h265d::CTX_GT1 + 1, 1);  // coeff_abs_level_greater1_flag
    enc.decision(h265d::CTX_GT2, 1);      // coeff_abs_level_greater2_flag
    enc.bypass(0);                        // coeff_sign_flag
    // With a Rice parameter of 0, a prefix of 18 ones already stands for at least 2^15 + 2 =
    // 32770, so 19 ones are beyond the range whatever bits follow.
    for (int i = 0; i < 19; i++)
        enc.bypass(1);  // coeff_abs_level_remaining prefix
    enc.terminate(1);   // flushes the engine
    enc.bits().align_zero();
    return enc.bits().bytes();
}

Nals idr_with(std::vector<uint8_t> data, const SpsOpts& sps = base_sps(), const PpsOpts& pps = {}) {
    // This differs from idr_stream() in taking the slice data from the caller, so the headers are
    // valid and decoding fails in the coding tree.
    return {make_vps(), make_sps(sps), make_pps(pps), slice_nal(sps, pps, kIdr, data)};
}

const PpsOpts kQpDeltas = {.cu_qp_delta = true};

const MessageRow kSliceDataRows[] = {
    {"IOLV265D_Decode : the Curcent iCtbAddrTs is 5,the last decode LcuCnt is 12!\n", 0, kSliceData,
     [] {
         // The IDR slice has already decoded all 12 CTUs. The second segment has a valid header,
         // so it gets as far as the slice data, where its start at 5 does not continue from the
         // count of 12.
         Nals units = idr_stream(base_sps());
         units.push_back(slice_nal(base_sps(), {}, idr_segment(5), pcm_data()));
         return units;
     }},
    {"IOLV265D_Decode : the value of stMvd is 40000,it should be in the range of -32768~32767!\n",
     0, kSliceData, [] { return p_with_cu(inter_cu(40000, 0)); }},
    {"IOLV265D_Decode : the value of stMvd is -40000,it should be in the range of 0~32767!\n", 0,
     kSliceData, [] { return p_with_cu(inter_cu(0, -40000)); }},
    {"IOLV265D_Decode : the value of cu_qp_delta is 27, it should be in the range of 0~26!\n", 0,
     kSliceData, [] { return idr_with(intra_cu(27), base_sps(), kQpDeltas); }},
    // At 10 bits the delta goes up to 32.
    {"IOLV265D_Decode : the value of cu_qp_delta is 33, it should be in the range of 0~26!\n", 0,
     kSliceData,
     [] {
         // The limit is 26 + QpBdOffset / 2, and at 10 bits the offset is 6 * 2 = 12, giving 32.
         // The row uses 33 because 27 would be valid here; the text prints 0~26 all the same.
         SpsOpts sps = base_sps();
         sps.bit_depth = 10;
         return idr_with(intra_cu(33), sps, kQpDeltas);
     }},
    {"IOLV265D_Decode : the value of trans_coeff_level is 65539, it should be in the range of "
     "-32768~32767!\n",
     0, kSliceData, [] { return idr_with(intra_cu(-1)); }},
    // The first PCM coding unit's samples are cut off.
    {"IOLV265D_Decode : the pcm is enable but it is empty!\n", 0, kSliceData,
     [] {
         std::vector<uint8_t> data = pcm_data();
         // The cut falls within the samples of the first coding unit, so its flags still decode
         // and the data runs out in the PCM read.
         data.resize(100);
         return idr_with(data);
     }},
};

TEST(HevcMessages, SliceDataCodingTreeAndResidual) {
    check_message_rows(kSliceDataRows);
}

void workers(IOLV265D_InitParam& p) {
    p.eThreadType = IH265D_MULTI_THREAD;
}

std::vector<uint8_t> filler(size_t bytes) {
    // Type 38 is filler data, which belongs to no picture content and so adds to the gathered
    // units without starting a new picture. Bytes of 0xFF need no emulation prevention, so the
    // unit's length follows directly from `bytes`; 0x80 holds the trailing bits.
    std::vector<uint8_t> rbsp(bytes, 0xFF);
    rbsp.push_back(0x80);
    return nal_unit(38, rbsp);
}

const MessageRow kCollectionRows[] = {
    // Told when the gathered units are decoded, at the next picture.
    {"IOLV265D_Decode : The NAL type 35 is not support !\n", 1, kTaken,
     [] {
         // The unit of type 35 goes before the slice so that it is gathered with the IDR picture.
         // It is passed over with a warning and the code stays kTaken.
         Nals units = idr_stream(base_sps());
         units.insert(units.end() - 1, nal_unit(35, {0x50}));
         return units;
     },
     workers},
    {"IOLV265D_Decode : The NAL Num is 2177,should be less than MAX_SLICE_NUM-1 !\n", 1,
     kCollection,
     [] {
         Nals units = idr_stream(base_sps());
         // The IDR slice and 2176 fillers make the 2177 of the message; the three parameter sets
         // are not in that number. The last filler is the one refused.
         units.insert(units.end(), 2176, filler(1));
         return units;
     },
     workers},
};

TEST(HevcMessages, MultithreadedCollection) {
    check_message_rows(kCollectionRows);
}

// The units of a picture beyond the stream buffer's capacity: the offset they would reach.
TEST(HevcMessages, MultithreadedCollectionBeyondTheBuffer) {
    MessageRun run(workers);
    std::vector<std::string> logged;
    // With workers the IDR picture's units are gathered and wait for the next picture, so they
    // still take up room in the buffer when the fillers arrive.
    run.feed_all(idr_stream(base_sps()), &logged);
    const uint32_t limit = object(run.dec)->uiStreamLimit;
    // The fill level is read before the fillers are fed, as the expected offset is built up from
    // it.
    const uint32_t idr = object(run.dec)->pstMt->stNals.uiFill;
    // Two of these exceed the limit together because each adds a header and trailing bits to half
    // of it. One still fits behind the small IDR picture, which the ASSERT below makes sure of.
    const std::vector<uint8_t> half = filler(limit / 2);
    ASSERT_EQ(run.feed(half), kTaken);
    // Remembering the length of the log leaves out earlier messages, so the comparison covers what
    // the second filler brings about.
    const size_t from = run.h.log.size();
    EXPECT_EQ(run.feed(half), kCollection);
    // The buffer holds units without their 4-byte start codes, so the offset reached is the IDR
    // picture's fill plus twice this length.
    const uint32_t len = static_cast<uint32_t>(half.size() - 4);  // without its start code
    EXPECT_EQ(std::vector<std::string>(run.h.log.begin() + static_cast<std::ptrdiff_t>(from),
                                       run.h.log.end()),
              std::vector<std::string>{"1:IOLV265D_Decode : The Stream address offset is " +
                                       std::to_string(idr + 2 * len) +
                                       ",should be less than MAXDecoderByte !\n"});
}

}  // namespace
