// Two-layer streams with a decoder created for the second layer: each layer's pictures as
// FFmpeg 7.1 decodes them (the fixtures' MD5s), at every worker count and in both output
// orders; the pictures leaving layer by layer, the last ones alike whether the stream ends
// with a start code or not; a second-layer picture whose base picture is missing, up to the
// next IRAP access unit; an independent second layer against the same pictures coded as a
// single-layer stream; single-layer streams; the counts the inter-layer records hold; the
// multilayer extension of a second layer's PPS; a decoder created without the layer
// extension, which decodes the base layer alone; and the memory each layer's pictures take.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "player/hevc/picture/h265d_dpb.h"
#include "player/hevc/picture/h265d_inter_layer.h"
#include "player/hevc/syntax/h265d_layer_header.h"
#include "tests/hevc/decode_run.h"
#include "tests/hevc/layer_stream_writer.h"
#include "tests/hevc/peer_decoders.h"

namespace {

using namespace hevc_test;

const char* const kLayerFixtures[] = {"mv8_inter_layer", "mv8_temporal", "mv8_idr_lsb"};
constexpr int kWorkerCounts[] = {0, 1, 4, 8};

std::vector<uint8_t> layer_stream(const std::string& name) {
    return read_file(fixture("layers/" + name + ".265"));
}

std::vector<std::string> layer_md5(const std::string& name, int layer) {
    return expected_md5(layer == 0 ? "layers/" + name : "layers/" + name + ".layer1");
}

// The stream's units one by one; the failures they returned.
std::vector<int32_t> decode_units(DecodeRun& run, const std::vector<uint8_t>& stream) {
    const auto keep = [&run](const IOLV265D_OutArgs& o) { run.keep(o); };
    std::vector<int32_t> failures;
    for (const auto& unit : nal_units(stream))
        hevcdec::decodeBytes(run.dec, unit.data(), unit.size(), 0, keep, &failures);
    hevcdec::drainPictures(run.dec, keep);
    return failures;
}

std::vector<int> pocs(const DecodeRun& run, int layer) {
    std::vector<int> v;
    for (const Picture& p : run.pictures) {
        if (p.layer == layer)
            v.push_back(p.poc);
    }
    return v;
}

TEST(HevcLayers, EachLayerAsTheIndependentDecoderDecodesIt) {
    const std::vector<int> expected_pocs[] = {{0, 1, 2, 0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    for (size_t k = 0; k < std::size(kLayerFixtures); k++) {
        const char* name = kLayerFixtures[k];
        SCOPED_TRACE(name);
        DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
        run.decode(layer_stream(name));
        EXPECT_EQ(run.errors, 0);
        EXPECT_TRUE(run.h.log.empty()) << run.h.log.front();
        for (int layer = 0; layer < 2; layer++) {
            EXPECT_EQ(run.md5s(layer), layer_md5(name, layer)) << "layer " << layer;
            EXPECT_EQ(pocs(run, layer), expected_pocs[k]) << "layer " << layer;
        }
    }
}

// Second-layer P and B pictures are what the writer coded: 9 coding units of 16x16 with
// motion vector differences and 3 skipped ones, so a decoder out of step with the coded bins
// is told apart from one that decodes them as meant.
TEST(HevcLayers, SecondLayerPicturesCarryTheCodedMotion) {
    DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
    int inter = 0;
    feed(run.dec, layer_stream("mv8_temporal"), 0, [&](const IOLV265D_OutArgs& o) {
        if (o.iLayerId != 1)
            return;
        SCOPED_TRACE(testing::Message() << "POC " << o.iPoc);
        EXPECT_EQ(o.auiCuStat[11], 9u);  // inter 16x16
        EXPECT_EQ(o.auiCuStat[15], 3u);  // skipped 16x16
        inter++;
    });
    EXPECT_EQ(inter, 4);
}

TEST(HevcLayers, EveryWorkerCountAndOrderAsSingleThreaded) {
    for (const char* name : kLayerFixtures) {
        for (IOLV265D_OutputOrder order : {IH265D_DISPLAY_ORDER, IH265D_DECODE_ORDER}) {
            SCOPED_TRACE(testing::Message() << name << (order ? ", display" : ", decode"));
            DecodeRun one(order, kLayerWidth, 0, kLayerHeight, true);
            one.decode(layer_stream(name));
            for (int workers : kWorkerCounts) {
                SCOPED_TRACE(testing::Message() << workers << " workers");
                DecodeRun many(order, kLayerWidth, workers, kLayerHeight, true);
                many.decode(layer_stream(name));
                EXPECT_EQ(many.pictures, one.pictures);
                EXPECT_EQ(many.errors, 0);
            }
            for (int layer = 0; layer < 2 && order == IH265D_DISPLAY_ORDER; layer++)
                EXPECT_EQ(one.md5s(layer), layer_md5(name, layer)) << "layer " << layer;
        }
    }
}

// The stream's last unit lets pictures go as every other unit does, whether a start code
// follows it or the flush finds it unterminated: the pictures of both layers leave in the
// same order either way, at every worker count. Before, without a start code after it, the
// second layer's last pictures waited behind all of the base layer's.
TEST(HevcLayers, TheLastUnitLetsPicturesGoWithOrWithoutAStartCodeAfterIt) {
    for (const char* name : kLayerFixtures) {
        const auto stream = layer_stream(name);
        auto ended = stream;
        ended.insert(ended.end(), {0, 0, 1});
        DecodeRun one(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
        one.decode(ended);
        for (int workers : kWorkerCounts) {
            SCOPED_TRACE(testing::Message() << name << ", " << workers << " workers");
            DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, workers, kLayerHeight, true);
            run.decode(stream);
            EXPECT_EQ(run.pictures, one.pictures);
        }
    }
}

// In decode order a picture leaves when the next one begins, whatever its layer: access
// unit by access unit, the base picture before the second layer's.
TEST(HevcLayers, InDecodeOrderPicturesLeaveAccessUnitByAccessUnit) {
    DecodeRun run(IH265D_DECODE_ORDER, kLayerWidth, 0, kLayerHeight, true);
    run.decode(layer_stream("mv8_temporal"));
    std::vector<std::pair<int, int>> order;
    for (const Picture& p : run.pictures)
        order.emplace_back(p.layer, p.poc);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 2}, {1, 2},
                                                       {0, 1}, {1, 1}, {0, 3}, {1, 3}};
    EXPECT_EQ(order, expected);
}

TEST(HevcLayers, WithoutTheLayerExtensionTheBaseLayerAloneIsDecoded) {
    for (const char* name : kLayerFixtures) {
        for (int workers : kWorkerCounts) {
            SCOPED_TRACE(testing::Message() << name << ", " << workers << " workers");
            DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, workers, kLayerHeight);
            run.decode(layer_stream(name));
            EXPECT_EQ(run.errors, 0);
            EXPECT_EQ(run.md5s(), layer_md5(name, 0));
            EXPECT_EQ(run.md5s(0), layer_md5(name, 0));
        }
    }
}

// The base picture of the second access unit is lost: the second-layer picture that is
// predicted from it fails with the reference error, as does the base picture after it; the
// second-layer PCM picture of the third access unit decodes, and from the IDR access unit on
// every picture decodes again.
TEST(HevcLayers, ASecondLayerPictureWithoutItsBasePictureFailsUntilTheNextIrap) {
    std::vector<std::vector<uint8_t>> units = nal_units(layer_stream("mv8_inter_layer"));
    int vcl = 0;
    for (auto it = units.begin(); it != units.end(); ++it) {
        if (nal_type(*it) < 32 && vcl++ == 2) {
            units.erase(it);
            break;
        }
    }
    const auto base = layer_md5("mv8_inter_layer", 0);
    const auto second = layer_md5("mv8_inter_layer", 1);
    for (int workers : kWorkerCounts) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, workers, kLayerHeight, true);
        const auto keep = [&run](const IOLV265D_OutArgs& o) { run.keep(o); };
        // Unit by unit, so that the failures come back from the calls (held units are decoded
        // by the flush at the end, which tells only that a call failed).
        std::vector<int32_t> failures;
        for (const auto& unit : units)
            hevcdec::decodeBytes(run.dec, unit.data(), unit.size(), 0, keep, &failures);
        hevcdec::drainPictures(run.dec, keep);
        EXPECT_NE(
            std::find(failures.begin(), failures.end(), static_cast<int32_t>(IOLV265D_ERR_SLICE)),
            failures.end());
        EXPECT_TRUE(run.h.logged("IOLV265D_Decode : some of the refrence frames is not exist!\n"));
        EXPECT_EQ(run.md5s(0), (std::vector<std::string>{base[0], base[3], base[4]}));
        EXPECT_EQ(run.md5s(1),
                  (std::vector<std::string>{second[0], second[2], second[3], second[4]}));
    }
}

// A decoder created for two layers decodes single-layer streams as one created for one: CRA
// starts with skipped leading pictures, slices, wavefronts, B pyramids, 10 bits.
TEST(HevcLayers, SingleLayerStreamsAsWithoutTheLayerExtension) {
    for (const char* name : {"ipb8_cra_start", "ipb8_slices", "ipb10_ctu32_wpp", "ipb8_ctu64"}) {
        for (int workers : {0, 4}) {
            SCOPED_TRACE(testing::Message() << name << ", " << workers << " workers");
            DecodeRun run(IH265D_DISPLAY_ORDER, 416, workers, 240, true);
            run.decode(read_file(fixture(std::string(name) + ".265")));
            EXPECT_EQ(run.md5s(), expected_md5(name));
            EXPECT_EQ(run.errors, 0);
        }
    }
}

// A second layer that does not depend on the base layer and codes no POC LSBs in its IDR
// pictures (poc_lsb_not_present_flag): its pictures are those of the same slices with the
// layer id 0 in a single-layer stream, as ffmpeg and libde265 decode it.
TEST(HevcLayers, AnIndependentSecondLayerDecodesAsTheSameSlicesAlone) {
    LayerStreamOpts o;
    o.seed = 21;
    o.ext.dependent = false;
    o.ext.poc_lsb_not_present = true;
    LayerPicture idr{.nal_type = 20, .poc = 0, .slice_type = 2};
    LayerPicture p1{.poc = 1, .slice_type = 1, .before = {{-1, true}}};
    LayerPicture idr2 = idr;
    idr2.nal_type = 19;
    for (const LayerPicture& base : {idr, p1, idr2, p1}) {
        LayerPicture second = base;
        second.layer = 1;
        second.motion = base.slice_type != 2;
        o.pictures.push_back(base);
        o.pictures.push_back(second);
    }
    const auto stream = make_layer_stream(o);
    std::vector<uint8_t> alone = make_vps();
    for (auto unit : nal_units(stream)) {
        const size_t at = unit[2] == 1 ? 3 : 4;
        const int layer = ((unit[at] & 1) << 5) | (unit[at + 1] >> 3);
        if (layer == 1) {
            unit[at + 1] &= 7;
            append(alone, unit);
        }
    }
    const auto expected = trusted_md5("independent_layer", alone, kLayerWidth, kLayerHeight);
    ASSERT_EQ(expected.size(), 4u) << "ffmpeg refused the single-layer stream";
    DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
    run.decode(stream);
    EXPECT_EQ(run.errors, 0);
    EXPECT_EQ(run.md5s(1), expected);
    EXPECT_EQ(pocs(run, 1), (std::vector<int>{0, 1, 0, 1}));
}

// A second layer's SPS that takes its format from the VPS is refused where it cannot: a
// representation format the VPS does not have, no base-layer SPS in slot 0 to take the
// sub-layer values from, scaling lists inferred from another layer.
TEST(HevcLayers, SecondLayerSpsFromTheVpsIsRefusedWhereItCannotBe) {
    const LayerStreamOpts layers;
    const SpsOpts sps = layer_sps({.multilayer_sps = true}, 1);
    SpsOpts second_format = sps;
    second_format.rep_format_idx = 1;
    SpsOpts inferred_lists = sps;
    inferred_lists.scaling_list = true;
    const struct {
        const char* what;
        SpsOpts second;
        bool base_sps;
        const char* message;
    } rows[] = {
        {"representation format 1 of 1", second_format, true,
         "IOLV265D_Decode : The value of repFormatIdx is 1, now it should be larger than 1!\n"},
        {"no base SPS", sps, false,
         "IOLV265D_Decode : The ID of SPS that current SPS takes its sub-layer values from is 0, "
         "which is not exist!\n"},
        {"inferred scaling lists", inferred_lists, true,
         "IOLV265D_Decode : scaling lists inferred from another layer are not supported!\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> stream = make_vps({.ext = &layers.ext});
        if (row.base_sps)
            append(stream, make_sps(layer_sps(layers, 0)));
        append(stream, make_sps(row.second));
        append(stream, nal_unit(36, {}));  // end of sequence: the SPS is decoded before it
        DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
        EXPECT_EQ(decode_units(run, stream),
                  std::vector<int32_t>{static_cast<int32_t>(IOLV265D_ERR_SPS)});
        EXPECT_TRUE(run.h.logged(row.message));
    }
}

// pps_multilayer_extension() writers: two reference-location entries, the last with the given
// bottom offset and horizontal luma phase; and one that ends after num_ref_loc_offsets.
std::function<void(BitWriter&)> ref_loc_offsets(int bottom, int phase) {
    return [=](BitWriter& w) {
        w.u(1, 1);  // poc_reset_info_present_flag
        w.u(0, 1);  // pps_infer_scaling_list_flag
        w.ue(2);    // num_ref_loc_offsets
        for (int i = 0; i < 2; i++) {
            w.u(static_cast<uint32_t>(i), 6);
            w.u(1, 1);  // scaled_ref_layer_offset_present_flag
            for (int k = 0; k < 4; k++)
                w.se(k == 3 ? bottom : 0);
            w.u(0, 1);  // ref_region_offset_present_flag
            w.u(1, 1);  // resample_phase_set_present_flag
            for (int k = 0; k < 4; k++)
                w.ue(k == 0 ? phase : 0);
        }
        w.u(0, 1);  // colour_mapping_enabled_flag
    };
}

std::function<void(BitWriter&)> multilayer_head(bool infer_lists, int offsets, bool colour) {
    return [=](BitWriter& w) {
        w.u(0, 1);
        w.u(infer_lists, 1);
        if (infer_lists)
            w.u(0, 6);
        w.ue(offsets);
        w.u(colour, 1);
    };
}

// A second layer's PPS with the multilayer extension is read through to its last flag, and
// refused where it asks for what is not decoded: lists from another layer, resampled or shifted
// references, colour mapping; or more reference locations than there can be layers.
TEST(HevcLayers, SecondLayerPpsMultilayerExtension) {
    const struct {
        const char* what;
        std::function<void(BitWriter&)> ext;
        const char* message;  // none: accepted
    } rows[] = {
        {"zero offsets and phases", ref_loc_offsets(0, 0), nullptr},
        {"a scaled reference", ref_loc_offsets(-2, 0),
         "IOLV265D_Decode : resampled inter-layer references are not supported!\n"},
        {"a resample phase", ref_loc_offsets(0, 1),
         "IOLV265D_Decode : resampled inter-layer references are not supported!\n"},
        {"inferred scaling lists", multilayer_head(true, 0, false),
         "IOLV265D_Decode : scaling lists inferred from another layer are not supported!\n"},
        {"64 reference locations", multilayer_head(false, 64, false),
         "IOLV265D_Decode : the value of num_ref_loc_offsets is 64, it should be in the range of "
         "0~63!\n"},
        {"colour mapping", multilayer_head(false, 0, true),
         "IOLV265D_Decode : inter-layer colour mapping is not supported!\n"},
    };
    const LayerStreamOpts layers;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> stream = make_vps({.ext = &layers.ext});
        append(stream, make_sps(layer_sps(layers, 0)));
        append(stream, make_sps(layer_sps(layers, 1)));
        append(stream, make_pps({.id = 1, .sps_id = 1, .multilayer_ext = row.ext, .layer = 1}));
        append(stream, nal_unit(36, {}));
        DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
        const std::vector<int32_t> failures = decode_units(run, stream);
        if (row.message) {
            EXPECT_EQ(failures, std::vector<int32_t>{static_cast<int32_t>(IOLV265D_ERR_PPS)});
            EXPECT_TRUE(run.h.logged(row.message));
            continue;
        }
        EXPECT_TRUE(failures.empty());
        const h265d::H265D_PpsMultilayer& ml = object(run.dec)->apstPPS[1]->multilayer;
        EXPECT_EQ(ml.poc_reset_info_present_flag, 1);
        EXPECT_EQ(ml.num_ref_loc_offsets, 2);
        EXPECT_EQ(ml.ref_loc_offset_layer_id, 1);
        EXPECT_EQ(ml.resample_phase_set_present_flag, 1);
        EXPECT_EQ(ml.colour_mapping_enabled_flag, 0);
    }
}

// The counts of the inter-layer records are bounded where they are filled: no stream of two
// layers comes near these counts, so each row damages the record the stream left.
TEST(HevcLayers, InterLayerCountsBeyondTheRecordsAreRefused) {
    struct Row {
        const char* what;
        int32_t (*damage_and_run)(h265d::IOLV265D_DecObj*);
        const char* message;
    };
    const Row rows[] = {
        {"active reference layers",
         [](h265d::IOLV265D_DecObj* obj) {
             obj->pstCurVPS->ext.NumDirectRefLayers[1] = 64;
             h265d::H265D_Bitstream bs;
             h265d::h265d_bs_init(&bs, nullptr, 0);
             return h265d::h265d_parse_inter_layer_refs(obj, &bs);
         },
         "IOLV265D_Decode : the value of numActiveRefLayerPics is 64, it should not be larger "
         "than 63\n"},
        {"inter-layer reference set",
         [](h265d::IOLV265D_DecObj* obj) {
             obj->stSlice.NumActiveRefLayerPics = 18;
             return h265d::h265d_build_inter_layer_rps(obj, &obj->stInterLayerRps);
         },
         "IOLV265D_Decode : the value of numActiveRefLayerPic is 18, it should not be larger "
         "than 17!\n"},
        {"inter-layer list entries",
         [](h265d::IOLV265D_DecObj* obj) {
             obj->stInterLayerRps.astSet[1].iNumPic = 16;
             return h265d::h265d_build_ref_lists_layered(obj, &obj->stInterLayerRps);
         },
         "IOLV265D_Decode : the value of numActiveRefLayerPics0 is 1, numActiveRefLayerPics1 is "
         "16, it should not be larger than 15!\n"},
        {"temporal list entries",
         [](h265d::IOLV265D_DecObj* obj) {
             obj->astRps[h265d::ST_CURR_AFT].iNumPic = 16;
             return h265d::h265d_build_ref_lists_layered(obj, &obj->stInterLayerRps);
         },
         "IOLV265D_Decode : the value of pstRpsList[ST_CURR_BEF].iNumPic is 1, "
         "pstRpsList[ST_CURR_AFT].iNumPic is 16, pstRpsList[LT_CURR].iNumPic is 0,it should "
         "not be larger than 15!\n"},
    };
    // The decoder as it stands after the second layer's B picture of POC 1.
    std::vector<std::vector<uint8_t>> units = nal_units(layer_stream("mv8_temporal"));
    units.resize(units.size() - 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DecodeRun run(IH265D_DISPLAY_ORDER, kLayerWidth, 0, kLayerHeight, true);
        run.decode(join(units));
        ASSERT_EQ(run.errors, 0);
        ASSERT_EQ(object(run.dec)->stNal.iNuhLayerId, 1);
        run.h.log.clear();
        EXPECT_EQ(row.damage_and_run(object(run.dec)), static_cast<int32_t>(IOLV265D_ERR_SLICE));
        EXPECT_EQ(run.h.log, std::vector<std::string>{std::string("0:") + row.message});
    }
}

// A decoder of two layers made for large pictures gives each layer's pictures their memory as
// they come: slots of the layers' own size in bytes (8 bits), no more of them than the two
// layers keep at once, while the base pictures serve as inter-layer references; decoding the
// stream again takes nothing more. Single-threaded and with workers.
class HevcLayerStorage : public testing::TestWithParam<int> {};

TEST_P(HevcLayerStorage, EachLayersPicturesTakeTheirMemoryAsTheyCome) {
    constexpr int kMaxWidth = 4096, kMaxHeight = 2304;
    DecodeRun run(IH265D_DISPLAY_ORDER, kMaxWidth, GetParam(), kMaxHeight, true);
    const std::vector<uint8_t> stream = layer_stream("mv8_temporal");
    run.decode(stream);
    const int calls = run.h.calls;
    run.decode(stream);
    EXPECT_EQ(run.h.calls, calls);
    EXPECT_EQ(run.errors, 0);
    for (int layer = 0; layer < 2; layer++) {
        const auto once = layer_md5("mv8_temporal", layer);
        auto want = once;
        want.insert(want.end(), once.begin(), once.end());
        EXPECT_EQ(run.md5s(layer), want) << "layer " << layer;
    }
    const h265d::IOLV265D_DecObj* obj = object(run.dec);
    int slots = 0;
    bool layers[2] = {};
    for (int i = 0; i < obj->iDpbSize; i++) {
        const h265d::H265D_DpbPicture& p = obj->astDpb[i];
        if (p.pucBuf == nullptr)
            continue;
        slots++;
        layers[p.iLayerId] = true;
        EXPECT_EQ(p.stFormat, (h265d::H265D_PicFormat{64, 64, 1})) << "slot " << i;
    }
    EXPECT_TRUE(layers[0] && layers[1]);
    const int kept = obj->pstCurSPS->order[obj->iHighestTid].max_dec_pic_buffering;
    EXPECT_LE(slots, 2 * kept);
    EXPECT_LT(slots, obj->iDpbSize);
    EXPECT_LT(run.h.bytes, size_t{kMaxWidth} * kMaxHeight * 3 / 2);  // one picture of the maxima
}

INSTANTIATE_TEST_SUITE_P(Workers, HevcLayerStorage, testing::Values(0, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Workers" + std::to_string(info.param);
                         });

}  // namespace
