// Writes the two-layer fixture streams (scripts/make-layer-fixtures runs it and takes the
// expected pictures of each layer from an independent decoder): hevc_layer_writer FOLDER.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/hevc/layer_stream_writer.h"

namespace {

using namespace hevc_test;

constexpr int kIdrNoLeading = 20;
constexpr int kIdrRadl = 19;  // the second IDR access unit
constexpr int kTrailN = 0;

LayerPicture base(int nal_type, int poc, int slice_type, DeltaSet before = {},
                  DeltaSet after = {}) {
    return {0, nal_type, poc, slice_type, std::move(before), std::move(after)};
}

// A second-layer picture with coded motion (P and B) over the given sets.
LayerPicture second(int nal_type, int poc, int slice_type, DeltaSet before = {},
                    DeltaSet after = {}, int active0 = 1, int active1 = 1) {
    LayerPicture p{1, nal_type, poc, slice_type, std::move(before), std::move(after)};
    p.active[0] = active0;
    p.active[1] = active1;
    p.motion = slice_type != 2;
    return p;
}

// Second-layer pictures that use only the inter-layer reference (IDR pictures with the
// POC LSBs coded among them), one of PCM, and a second IDR access unit to recover at.
LayerStreamOpts inter_layer_only() {
    LayerStreamOpts o;
    o.seed = 11;
    o.pictures = {
        base(kIdrNoLeading, 0, 2), second(kIdrNoLeading, 0, 1), base(1, 1, 2),
        second(1, 1, 1),           base(1, 2, 1, {{-1, true}}), second(1, 2, 2),
        base(kIdrRadl, 0, 2),      second(kIdrRadl, 0, 1),      base(1, 1, 1, {{-1, true}}),
        second(1, 1, 1),
    };
    return o;
}

// Second-layer pictures that use temporal and inter-layer references in both lists, in an
// order with a picture between two references (B, not referenced), inter-layer prediction
// on by default.
LayerStreamOpts temporal_and_inter_layer() {
    LayerStreamOpts o;
    o.seed = 12;
    o.num_reorder = 1;
    o.ext.default_ref_layers_active = true;
    o.pictures = {
        base(kIdrNoLeading, 0, 2),
        second(kIdrNoLeading, 0, 1),
        base(1, 2, 2, {{-2, false}}),
        second(1, 2, 1, {{-2, true}}, {}, 2),
        base(kTrailN, 1, 0, {{-1, true}}, {{1, true}}),
        second(kTrailN, 1, 0, {{-1, true}}, {{1, true}}, 3, 3),
        base(1, 3, 1, {{-1, true}}),
        second(1, 3, 0, {{-1, true}, {-3, true}}, {}, 3, 2),
    };
    return o;
}

// A second-layer IDR picture in an access unit whose base picture (POC 2, of PCM) is not
// one: its POC comes from its coded LSBs, and so does the base picture it is predicted from.
// The second layer's SPS takes its picture format and sub-layer values from the VPS.
LayerStreamOpts second_layer_idr() {
    LayerStreamOpts o;
    o.seed = 13;
    o.multilayer_sps = true;
    o.pictures = {
        base(kIdrNoLeading, 0, 2),
        second(kIdrNoLeading, 0, 1),
        base(1, 1, 1, {{-1, true}}),
        second(1, 1, 1, {{-1, true}}, {}, 2),
        base(1, 2, 2),
        second(kIdrNoLeading, 2, 1),
        base(1, 3, 1, {{-1, true}}),
        second(1, 3, 1),
    };
    return o;
}

bool write(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hevc_layer_writer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* name;
        LayerStreamOpts opts;
    } streams[] = {
        {"mv8_inter_layer", inter_layer_only()},
        {"mv8_temporal", temporal_and_inter_layer()},
        {"mv8_idr_lsb", second_layer_idr()},
    };
    for (const auto& s : streams) {
        if (!write(folder + "/" + s.name + ".265", make_layer_stream(s.opts))) {
            std::fprintf(stderr, "hevc_layer_writer: cannot write %s/%s.265\n", folder.c_str(),
                         s.name);
            return 1;
        }
    }
    return 0;
}
