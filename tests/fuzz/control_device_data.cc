// What the control reads from device answers and stream blocks besides the
// pictures: the video and OSD configuration records, the media information
// answer, the upgrade port, the OSD items of the OSD record (moved and written
// back), and, as its recorders read a frame block, the block's header, the
// NAL units of its video payload and the ADTS frames of its AAC payload.
//
// Input: u8 selector, then the data (records shorter than their size are
// padded with zeros, as the session's fixed buffers are).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/record/adts.h"
#include "control/record/nal_units.h"
#include "control/session/device_config.h"
#include "control/video/osd_items.h"
#include "netsdk/wire/frame_header.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::vector<uint8_t> Record(std::span<const uint8_t> bytes, size_t size) {
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + std::min(bytes.size(), size));
    record.resize(size);
    return record;
}

void ReadConfigurations(uint8_t selector, std::span<const uint8_t> bytes) {
    const std::vector<uint8_t> video = Record(bytes, kVideoConfigSize);
    for (int stream = 0; stream < 6; ++stream) {
        ReadVideoStreamFormat(video.data(), stream);
    }
    const std::vector<uint8_t> osd = Record(bytes, kOsdConfigSize);
    const std::string text = BuildOsdText(selector, osd.data());
    fuzz::touch(text.data(), text.size());
    ReadUpgradePort(Record(bytes, kUpgradePortConfigSize).data());
    MediaInfo info;
    ReadMediaBlocks(bytes.data(), bytes.size(), &info);
    std::vector<uint8_t> config(bytes.begin(), bytes.end());
    std::vector<OsdItem> items = OsdItemsOfConfig(config);
    for (OsdItem& item : items) {
        if (!std::memchr(item.name, 0, sizeof item.name)) {
            std::abort();  // an item name runs past its field
        }
        item.x = 100 - item.x;
    }
    WriteOsdPositions(items, config);
}

void ReadFrameBlock(std::span<const uint8_t> bytes) {
    DeviceFrameHeader header;
    if (!device_frame::Read(bytes.data(), bytes.size(), &header)) {
        return;
    }
    const std::span<const uint8_t> payload =
        bytes.subspan(device_frame::kHeaderSize, header.payload_length);
    record::NalUnitReader units(payload.data(), payload.size(), header.codec);
    record::NalUnit unit;
    while (units.Next(&unit)) {
        fuzz::touch(unit.data, unit.size);
    }
    record::AdtsReader frames(payload.data(), payload.size());
    record::AacFrame frame;
    record::AdtsHeader adts;
    while (frames.Next(&frame, &adts)) {
        fuzz::touch(frame.data, frame.size);
        record::AudioSpecificConfig(adts);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t selector = in.u8();
    const std::span<const uint8_t> bytes = in.rest();
    if (selector & 1) {
        ReadFrameBlock(bytes);
    } else {
        ReadConfigurations(selector >> 1, bytes);
    }
    return 0;
}
