// Parameter sets of every fixture against ffmpeg's trace_headers, field by field; NAL
// splitting independent of the input piece size.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "tests/hevc/decoder_harness.h"
#include "tests/hevc/trace_headers.h"

namespace {

using namespace hevc_test;
using h265d::H265D_PPS;
using h265d::H265D_SPS;
using h265d::H265D_VPS;

// Returns bare file names, without the directory, for fixture() to resolve. A directory that can't
// be opened yields an empty list instead of an error. That would leave the parameterized suite
// below without cases, which is why TheFixturesAreThere checks the count.
std::vector<std::string> fixture_streams() {
    std::vector<std::string> names;
    const std::string dir = std::string(LUMO_SOURCE_DIR) + "/tests/fixtures/hevc";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length test must come first: for "." the subtraction 1 - 4 would wrap around and
            // substr() would throw. It also drops a file called just ".265", whose test name would
            // be empty.
            if (n.size() > 4 && n.substr(n.size() - 4) == ".265")
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir() promises no order, so sorting keeps the order of the test cases the same on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

// One row of a comparison table: the syntax element's name as the trace prints it, and a getter
// that brings the decoder's record back to the coded value. The record travels as void*, so the
// compiler can't notice a table used with the wrong kind of parameter set; the caller of compare()
// has to pair them.
struct Field {
    const char* name;
    long long (*ours)(const void* record);
};

// The lambda captures nothing, so it converts to the plain function pointer in Field. The
// expression is pasted into its body and must name the record s; the PPS and VPS variants use p
// and v in the same way.
#define SPS_FIELD(trace, expr)                          \
    {                                                   \
        trace, [](const void* r) -> long long {         \
            auto* s = static_cast<const H265D_SPS*>(r); \
            return expr;                                \
        }                                               \
    }
#define PPS_FIELD(trace, expr)                          \
    {                                                   \
        trace, [](const void* r) -> long long {         \
            auto* p = static_cast<const H265D_PPS*>(r); \
            return expr;                                \
        }                                               \
    }
#define VPS_FIELD(trace, expr)                          \
    {                                                   \
        trace, [](const void* r) -> long long {         \
            auto* v = static_cast<const H265D_VPS*>(r); \
            return expr;                                \
        }                                               \
    }

// The trace shows values as coded while the record may hold derived ones, so a getter undoes the
// derivation where needed. A stored max_dec_pic_buffering of 5 gives 5 - 1 = 4, the traced minus1
// value. The "[0]" is part of the name looked up in the trace.
const Field kVpsFields[] = {
    VPS_FIELD("vps_video_parameter_set_id", v->vps_video_parameter_set_id),
    VPS_FIELD("vps_max_sub_layers_minus1", v->vps_max_sub_layers_minus1),
    VPS_FIELD("vps_temporal_id_nesting_flag", v->vps_temporal_id_nesting_flag),
    VPS_FIELD("general_profile_idc", v->ptl.general_profile_idc),
    VPS_FIELD("general_level_idc", v->ptl.general_level_idc),
    VPS_FIELD("vps_max_dec_pic_buffering_minus1[0]", v->order[0].max_dec_pic_buffering - 1),
    VPS_FIELD("vps_max_num_reorder_pics[0]", v->order[0].max_num_reorder_pics),
    VPS_FIELD("vps_timing_info_present_flag", v->vps_timing_info_present_flag),
    VPS_FIELD("vps_num_units_in_tick", v->vps_num_units_in_tick),
    VPS_FIELD("vps_time_scale", v->vps_time_scale),
    VPS_FIELD("vps_num_hrd_parameters", v->vps_num_hrd_parameters),
};

// Derived values are turned back here too: a 10-bit stream has BitDepthY 10, which gives 10 - 8 =
// 2 for bit_depth_luma_minus8, and a smallest coding block of 8 samples has MinCbLog2SizeY 3,
// which gives 0.
const Field kSpsFields[] = {
    SPS_FIELD("sps_seq_parameter_set_id", s->sps_seq_parameter_set_id),
    SPS_FIELD("general_profile_idc", s->ptl.general_profile_idc),
    SPS_FIELD("general_progressive_source_flag", s->ptl.general_progressive_source_flag),
    SPS_FIELD("general_frame_only_constraint_flag", s->ptl.general_frame_only_constraint_flag),
    SPS_FIELD("general_level_idc", s->ptl.general_level_idc),
    SPS_FIELD("chroma_format_idc", s->chroma_format_idc),
    SPS_FIELD("pic_width_in_luma_samples", s->pic_width_in_luma_samples),
    SPS_FIELD("pic_height_in_luma_samples", s->pic_height_in_luma_samples),
    SPS_FIELD("conformance_window_flag", s->conformance_window_flag),
    SPS_FIELD("conf_win_right_offset", s->conf_win_right_offset),
    SPS_FIELD("conf_win_bottom_offset", s->conf_win_bottom_offset),
    SPS_FIELD("bit_depth_luma_minus8", s->BitDepthY - 8),
    SPS_FIELD("bit_depth_chroma_minus8", s->BitDepthC - 8),
    SPS_FIELD("log2_max_pic_order_cnt_lsb_minus4", s->log2_max_pic_order_cnt_lsb - 4),
    SPS_FIELD("sps_max_dec_pic_buffering_minus1[0]", s->order[0].max_dec_pic_buffering - 1),
    SPS_FIELD("sps_max_num_reorder_pics[0]", s->order[0].max_num_reorder_pics),
    SPS_FIELD("sps_max_latency_increase_plus1[0]", s->order[0].max_latency_increase_plus1),
    SPS_FIELD("log2_min_luma_coding_block_size_minus3", s->MinCbLog2SizeY - 3),
    SPS_FIELD("log2_diff_max_min_luma_coding_block_size",
              s->log2_diff_max_min_luma_coding_block_size),
    SPS_FIELD("log2_min_luma_transform_block_size_minus2", s->MinTbLog2SizeY - 2),
    SPS_FIELD("log2_diff_max_min_luma_transform_block_size",
              s->log2_diff_max_min_luma_transform_block_size),
    SPS_FIELD("max_transform_hierarchy_depth_inter", s->max_transform_hierarchy_depth_inter),
    SPS_FIELD("max_transform_hierarchy_depth_intra", s->max_transform_hierarchy_depth_intra),
    SPS_FIELD("scaling_list_enabled_flag", s->scaling_list_enabled_flag),
    SPS_FIELD("amp_enabled_flag", s->amp_enabled_flag),
    SPS_FIELD("sample_adaptive_offset_enabled_flag", s->sample_adaptive_offset_enabled_flag),
    SPS_FIELD("pcm_enabled_flag", s->pcm_enabled_flag),
    SPS_FIELD("num_short_term_ref_pic_sets", s->num_short_term_ref_pic_sets),
    SPS_FIELD("long_term_ref_pics_present_flag", s->long_term_ref_pics_present_flag),
    SPS_FIELD("sps_temporal_mvp_enabled_flag", s->sps_temporal_mvp_enabled_flag),
    SPS_FIELD("strong_intra_smoothing_enabled_flag", s->strong_intra_smoothing_enabled_flag),
    SPS_FIELD("vui_parameters_present_flag", s->vui_parameters_present_flag),
    SPS_FIELD("aspect_ratio_info_present_flag", s->aspect_ratio_info_present_flag),
    SPS_FIELD("video_signal_type_present_flag", s->video_signal_type_present_flag),
    SPS_FIELD("vui_timing_info_present_flag", s->vui_timing_info_present_flag),
    SPS_FIELD("bitstream_restriction_flag", s->bitstream_restriction_flag),
    SPS_FIELD("sps_extension_present_flag", s->sps_extension_present_flag),
};

// The deblocking offsets are held doubled, so a stored pps_beta_offset of -6 gives -3, the coded
// div2 value.
const Field kPpsFields[] = {
    PPS_FIELD("pps_pic_parameter_set_id", p->pps_pic_parameter_set_id),
    PPS_FIELD("pps_seq_parameter_set_id", p->pps_seq_parameter_set_id),
    PPS_FIELD("dependent_slice_segments_enabled_flag", p->dependent_slice_segments_enabled_flag),
    PPS_FIELD("output_flag_present_flag", p->output_flag_present_flag),
    PPS_FIELD("num_extra_slice_header_bits", p->num_extra_slice_header_bits),
    PPS_FIELD("sign_data_hiding_enabled_flag", p->sign_data_hiding_enabled_flag),
    PPS_FIELD("cabac_init_present_flag", p->cabac_init_present_flag),
    PPS_FIELD("num_ref_idx_l0_default_active_minus1", p->num_ref_idx_l0_default_active_minus1),
    PPS_FIELD("num_ref_idx_l1_default_active_minus1", p->num_ref_idx_l1_default_active_minus1),
    PPS_FIELD("init_qp_minus26", p->init_qp_minus26),
    PPS_FIELD("constrained_intra_pred_flag", p->constrained_intra_pred_flag),
    PPS_FIELD("transform_skip_enabled_flag", p->transform_skip_enabled_flag),
    PPS_FIELD("cu_qp_delta_enabled_flag", p->cu_qp_delta_enabled_flag),
    PPS_FIELD("diff_cu_qp_delta_depth", p->diff_cu_qp_delta_depth),
    PPS_FIELD("pps_cb_qp_offset", p->pps_cb_qp_offset),
    PPS_FIELD("pps_cr_qp_offset", p->pps_cr_qp_offset),
    PPS_FIELD("pps_slice_chroma_qp_offsets_present_flag",
              p->pps_slice_chroma_qp_offsets_present_flag),
    PPS_FIELD("weighted_pred_flag", p->weighted_pred_flag),
    PPS_FIELD("weighted_bipred_flag", p->weighted_bipred_flag),
    PPS_FIELD("transquant_bypass_enabled_flag", p->transquant_bypass_enabled_flag),
    PPS_FIELD("tiles_enabled_flag", p->tiles_enabled_flag),
    PPS_FIELD("entropy_coding_sync_enabled_flag", p->entropy_coding_sync_enabled_flag),
    PPS_FIELD("pps_loop_filter_across_slices_enabled_flag",
              p->pps_loop_filter_across_slices_enabled_flag),
    PPS_FIELD("deblocking_filter_control_present_flag", p->deblocking_filter_control_present_flag),
    PPS_FIELD("deblocking_filter_override_enabled_flag",
              p->deblocking_filter_override_enabled_flag),
    PPS_FIELD("pps_deblocking_filter_disabled_flag", p->pps_deblocking_filter_disabled_flag),
    PPS_FIELD("pps_beta_offset_div2", p->pps_beta_offset / 2),
    PPS_FIELD("pps_tc_offset_div2", p->pps_tc_offset / 2),
    PPS_FIELD("pps_scaling_list_data_present_flag", p->pps_scaling_list_data_present_flag),
    PPS_FIELD("lists_modification_present_flag", p->lists_modification_present_flag),
    PPS_FIELD("log2_parallel_merge_level_minus2", p->Log2ParMrgLevel - 2),
};

// Looks up each row's name in the trace section and checks the getter's result against the first
// value found; further values under the same name are not looked at. A misspelt name in a table is
// skipped just like an element that is not coded, so check a new row against a stream that has it.
void compare(const TraceSection& t, const void* record, const Field* fields, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const auto values = t.all(fields[i].name);
        if (values.empty())
            continue;  // not coded in this stream: nothing to compare
        // A non-fatal check, so one run reports every differing field of the record by name.
        EXPECT_EQ(fields[i].ours(record), values.front()) << fields[i].name;
    }
}

// Runs a whole stream through a decoder in its constructor, so the parameter sets can be inspected
// as soon as the object exists. Records reached through obj() belong to that decoder and must not
// be used after this object is gone. The harness is a member and is destroyed after the
// destructor's body, so it still exists while the decoder is deleted.
struct Decoded {
    Harness h;
    void* dec = nullptr;
    std::vector<uint32_t> coded_bytes;  // per returned picture
    explicit Decoded(const std::vector<uint8_t>& data, size_t piece = 0) {
        IOLV265D_InitParam p = h.params();
        // GoogleTest's fatal ASSERT macros can't be used in a constructor, hence EXPECT: a failed
        // creation is recorded and the feed is still attempted.
        EXPECT_EQ(IOLV265D_Create(&dec, &p), 0);
        feed(dec, data, piece,
             [this](const IOLV265D_OutArgs& o) { coded_bytes.push_back(o.uiCodedBytes); });
    }
    ~Decoded() { IOLV265D_Delete(dec); }
    h265d::IOLV265D_DecObj* obj() const { return object(dec); }
};

TEST(HevcParameterSets, TheFixturesAreThere) {
    EXPECT_GE(fixture_streams().size(), 10u);
}

class HevcParameterSetsOfFixture : public testing::TestWithParam<std::string> {};

// The ids come from the trace and pick the slots in the decoder's tables, so a set stored under
// the wrong id shows up as a mismatch or an invalid record. The records are read after the entire
// stream has been fed and show the state at its end.
TEST_P(HevcParameterSetsOfFixture, MatchTraceHeaders) {
    const std::string& name = GetParam();
    const auto trace = trace_headers(fixture(name));
    const TraceSection* vps = first_section(trace, "Video Parameter Set");
    const TraceSection* sps = first_section(trace, "Sequence Parameter Set");
    const TraceSection* pps = first_section(trace, "Picture Parameter Set");
    // Fatal, because all three sections are dereferenced below.
    ASSERT_TRUE(vps && sps && pps) << "ffmpeg trace_headers gave no parameter sets";
    Decoded d(read_file(fixture(name)));
    const auto* obj = d.obj();
    const H265D_VPS* v = obj->apstVPS[vps->get("vps_video_parameter_set_id")];
    const H265D_SPS* s = obj->apstSPS[sps->get("sps_seq_parameter_set_id")];
    const H265D_PPS* p = obj->apstPPS[pps->get("pps_pic_parameter_set_id")];
    ASSERT_TRUE(v->iValid && s->iValid && p->iValid);
    compare(*vps, v, kVpsFields, std::size(kVpsFields));
    compare(*sps, s, kSpsFields, std::size(kSpsFields));
    compare(*pps, p, kPpsFields, std::size(kPpsFields));
    // Short-term sets coded in the SPS: sizes and deltas in coding order.
    auto neg = sps->all("num_negative_pics");
    auto pos = sps->all("num_positive_pics");
    auto predicted = sps->all("inter_ref_pic_set_prediction_flag");
    // Counts only the sets with coded picture counts, since the trace has no num_negative_pics for
    // a predicted set. With four sets and prediction flags 0, 1, 0, sets 0, 1 and 3 are checked
    // against entries 0, 1 and 2, and set 2 is skipped.
    size_t explicit_set = 0;
    for (int i = 0; i < s->num_short_term_ref_pic_sets; i++) {
        const auto& rps = s->st_rps[i];
        EXPECT_TRUE(rps.iValid);
        // The prediction flag is not coded for set 0, so the flag of set i sits at index i - 1.
        if (i > 0 && !predicted.empty() && predicted[i - 1])
            continue;
        // Stops the test before an index past the traced counts if the decoder has more explicit
        // sets than the trace.
        ASSERT_LT(explicit_set, neg.size());
        EXPECT_EQ(rps.NumNegativePics, neg[explicit_set]) << "set " << i;
        EXPECT_EQ(rps.NumPositivePics, pos[explicit_set]) << "set " << i;
        explicit_set++;
    }
    // With lists enabled but none coded in the SPS, the default lists apply. The expected factor
    // is the list entry 115 times 40, the HEVC level scale for a QP that is a multiple of 6, so
    // 4600.
    if (s->scaling_list_enabled_flag && !s->sps_scaling_list_data_present_flag) {
        EXPECT_EQ(p->asFactor8[0][0][63], 40 * 115) << "default intra list, last entry";
    }
}

// The directory is listed when the tests are registered, before any of them runs. GoogleTest
// accepts only letters, digits and underscores in a case name and wants each one unique, so
// fixture file names must keep to that.
INSTANTIATE_TEST_SUITE_P(Fixtures, HevcParameterSetsOfFixture, testing::ValuesIn(fixture_streams()),
                         [](const auto& info) {
                             return info.param.substr(0, info.param.size() - 4);  // no ".265"
                         });

TEST(HevcParameterSets, SplittingIndependentOfPieceSize) {
    const auto data = read_file(fixture("ipb8_aud_nofilter.265"));
    Decoded whole(data);
    // Pieces of one and two bytes cut every three-byte start code apart, so the splitter has to
    // carry its state from one call to the next; the odd sizes shift the cuts through the stream.
    for (size_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(piece);
        Decoded d(data, piece);
        // Equal lists mean the same number of pictures in the same order, each with the same byte
        // count.
        EXPECT_EQ(d.coded_bytes, whole.coded_bytes);
        EXPECT_EQ(d.obj()->iErrorFlagOut, 0);
        // Compares raw memory, so every byte of the record, padding included, must come out the
        // same in two decoder instances. A pointer member or a byte left unset would break this.
        EXPECT_EQ(std::memcmp(d.obj()->apstSPS[0], whole.obj()->apstSPS[0], sizeof(H265D_SPS)), 0);
        EXPECT_EQ(std::memcmp(d.obj()->apstVPS[0], whole.obj()->apstVPS[0], sizeof(H265D_VPS)), 0);
        // The PPS is compared by chosen members, not as a whole record, so a new field is covered
        // only if it gets its own check here.
        const H265D_PPS* a = d.obj()->apstPPS[0];
        const H265D_PPS* b = whole.obj()->apstPPS[0];
        EXPECT_EQ(std::memcmp(a->asFactor32, b->asFactor32, sizeof(a->asFactor32)), 0);
        EXPECT_EQ(a->init_qp_minus26, b->init_qp_minus26);
    }
    uint32_t total = 0;
    for (uint32_t n : whole.coded_bytes)
        total += n;
    // The loop compares runs only with each other and would also pass if all of them returned
    // nothing; the fixed picture count rules that out.
    EXPECT_EQ(whole.coded_bytes.size(), 6u);
    // A lower bound, not an exact size: for a file of 10000 bytes the pictures must account for at
    // least 5001, which a count of headers alone would be unlikely to reach.
    EXPECT_GT(total, data.size() / 2) << "slices counted as coded bytes";
}

}  // namespace
