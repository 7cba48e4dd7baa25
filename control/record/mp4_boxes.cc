#include "control/record/mp4_boxes.h"

#include <climits>

namespace record {

namespace {

// Flags of the track fragment header and of the track run boxes.
constexpr uint32_t kTfhdBaseDataOffset = 0x000001;
constexpr uint32_t kTfhdSampleDescription = 0x000002;
constexpr uint32_t kTfhdDefaultDuration = 0x000008;
constexpr uint32_t kTfhdDefaultSize = 0x000010;
constexpr uint32_t kTfhdDefaultBaseIsMoof = 0x020000;
constexpr uint32_t kTrunDataOffset = 0x000001;
constexpr uint32_t kTrunFirstSampleFlags = 0x000004;
constexpr uint32_t kTrunSampleDuration = 0x000100;
constexpr uint32_t kTrunSampleSize = 0x000200;
constexpr uint32_t kTrunSampleFlags = 0x000400;
constexpr uint32_t kTrunSampleTimeOffset = 0x000800;

// A visual sample entry's own fields before its boxes.
constexpr size_t kVisualSampleEntryFields = 78;

void StoreBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

struct Box {
    uint32_t type = 0;
    size_t at = 0;    // of its head
    size_t body = 0;  // where its contents start
    size_t end = 0;
};

// The head of the box at `at` within [at, limit); false when it does not
// fit. A size of 0 reaches to the limit.
bool HeadAt(const uint8_t* data, size_t at, size_t limit, Box* box, uint64_t* size) {
    if (at > limit || limit - at < 8) {
        return false;
    }
    *size = BoxSize32(data + at);
    box->type = BoxSize32(data + at + 4);
    box->at = at;
    box->body = at + 8;
    if (*size == 1) {
        if (limit - at < 16) {
            return false;
        }
        *size = LoadBe64(data + at + 8);
        box->body = at + 16;
    } else if (*size == 0) {
        *size = limit - at;
    }
    return *size >= box->body - at;
}

// The box at `at`, false unless it fits within [at, limit).
bool BoxAt(const uint8_t* data, size_t at, size_t limit, Box* box) {
    uint64_t size = 0;
    if (!HeadAt(data, at, limit, box, &size) || size > limit - at) {
        return false;
    }
    box->end = at + static_cast<size_t>(size);
    return true;
}

// The first box of the type among those from `from` to the parent's end.
bool FindBox(const uint8_t* data, size_t from, size_t end, uint32_t type, Box* found) {
    for (size_t at = from; at < end; at = found->end) {
        if (!BoxAt(data, at, end, found)) {
            return false;
        }
        if (found->type == type) {
            return true;
        }
    }
    return false;
}

bool FindChild(const uint8_t* data, const Box& parent, uint32_t type, Box* found) {
    return FindBox(data, parent.body, parent.end, type, found);
}

// The configuration box of a track's first sample entry when it is one of
// the video entries the recorder writes; empty otherwise.
bool ReadCodecConfig(const uint8_t* data, const Box& trak, std::vector<uint8_t>* config) {
    Box mdia, minf, stbl, stsd, entry, box;
    if (!FindChild(data, trak, BoxType('m', 'd', 'i', 'a'), &mdia) ||
        !FindChild(data, mdia, BoxType('m', 'i', 'n', 'f'), &minf) ||
        !FindChild(data, minf, BoxType('s', 't', 'b', 'l'), &stbl) ||
        !FindChild(data, stbl, BoxType('s', 't', 's', 'd'), &stsd) ||
        !BoxAt(data, stsd.body + 8, stsd.end, &entry)) {  // after version, flags and count
        return false;
    }
    uint32_t wanted = 0;
    if (entry.type == BoxType('a', 'v', 'c', '1')) {
        wanted = BoxType('a', 'v', 'c', 'C');
    } else if (entry.type == BoxType('h', 'v', 'c', '1')) {
        wanted = BoxType('h', 'v', 'c', 'C');
    }
    config->clear();
    if (wanted != 0 &&
        FindBox(data, entry.body + kVisualSampleEntryFields, entry.end, wanted, &box)) {
        config->assign(data + box.body, data + box.end);
    }
    return true;
}

// The base and the defaults a track fragment header gives its runs.
struct TrackFragmentHeader {
    uint32_t track_id = 0;
    int64_t base = 0;
    bool has_base = false;
    uint32_t default_size = 0;
    bool has_default_size = false;
};

bool ReadTrackFragmentHeader(const uint8_t* body, size_t length, int64_t moof_offset,
                             TrackFragmentHeader* header) {
    if (length < 8) {
        return false;
    }
    const uint32_t flags = BoxSize32(body) & 0xFFFFFF;
    header->track_id = BoxSize32(body + 4);
    size_t at = 8;
    header->has_base = (flags & (kTfhdBaseDataOffset | kTfhdDefaultBaseIsMoof)) != 0;
    header->base = moof_offset;
    if (flags & kTfhdBaseDataOffset) {
        if (length < at + 8 || LoadBe64(body + at) > INT64_MAX) {
            return false;
        }
        header->base = static_cast<int64_t>(LoadBe64(body + at));
        at += 8;
    }
    at += (flags & kTfhdSampleDescription) ? 4 : 0;
    at += (flags & kTfhdDefaultDuration) ? 4 : 0;
    header->has_default_size = (flags & kTfhdDefaultSize) != 0;
    if (header->has_default_size) {
        if (length < at + 4) {
            return false;
        }
        header->default_size = BoxSize32(body + at);
    }
    return true;
}

// A track run's samples (at most max_samples): their sizes and the offset
// of the first from the base.
bool ReadTrackRunBox(const uint8_t* body, size_t length, const TrackFragmentHeader& header,
                     size_t max_samples, FragmentRun* run, int64_t* offset) {
    if (length < 8) {
        return false;
    }
    const uint32_t flags = BoxSize32(body) & 0xFFFFFF;
    const uint32_t count = BoxSize32(body + 4);
    size_t at = 8;
    if (!(flags & kTrunDataOffset) || length < at + 4) {
        return false;
    }
    *offset = static_cast<int32_t>(BoxSize32(body + at));
    at += 4 + ((flags & kTrunFirstSampleFlags) ? 4 : 0);
    const size_t before_size = (flags & kTrunSampleDuration) ? 4 : 0;
    const size_t per_sample = before_size + ((flags & kTrunSampleSize) ? 4 : 0) +
                              ((flags & kTrunSampleFlags) ? 4 : 0) +
                              ((flags & kTrunSampleTimeOffset) ? 4 : 0);
    if (length < at || count > max_samples ||
        (per_sample != 0 && (length - at) / per_sample < count) ||
        (!(flags & kTrunSampleSize) && !header.has_default_size)) {
        return false;
    }
    run->sizes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        run->sizes[i] = (flags & kTrunSampleSize)
                            ? BoxSize32(body + at + i * per_sample + before_size)
                            : header.default_size;
    }
    return true;
}

// A track fragment's one run: its place in the file and its samples' sizes.
bool ReadTrackRun(const uint8_t* data, const Box& traf, int64_t moof_offset, size_t max_samples,
                  FragmentRun* run) {
    Box tfhd, trun, other;
    TrackFragmentHeader header;
    int64_t offset = 0;
    if (!FindChild(data, traf, BoxType('t', 'f', 'h', 'd'), &tfhd) ||
        !ReadTrackFragmentHeader(data + tfhd.body, tfhd.end - tfhd.body, moof_offset, &header) ||
        !header.has_base || !FindChild(data, traf, BoxType('t', 'r', 'u', 'n'), &trun) ||
        FindBox(data, trun.end, traf.end, BoxType('t', 'r', 'u', 'n'), &other) ||
        !ReadTrackRunBox(data + trun.body, trun.end - trun.body, header, max_samples, run,
                         &offset)) {
        return false;
    }
    run->track_id = header.track_id;
    run->data_offset = header.base + offset;
    return run->data_offset >= 0;
}

// Gives the media data box at `box` the size that reaches end: its 32-bit
// size, or a 64-bit one in a head grown over the empty box before it (the
// muxer leaves a 'wide' or 'free' box there for this).
bool SetSize(uint8_t* data, const Box& previous, const Box& box, int64_t end) {
    const int64_t size = end - static_cast<int64_t>(box.at);
    if (box.body - box.at != 8 || size < 8) {
        return false;
    }
    if (size <= UINT32_MAX) {
        StoreBe32(data + box.at, static_cast<uint32_t>(size));
        return true;
    }
    const bool placeholder = previous.type == BoxType('w', 'i', 'd', 'e') ||
                             previous.type == BoxType('f', 'r', 'e', 'e');
    if (!placeholder || previous.end != box.at || previous.body != box.at) {
        return false;
    }
    const uint64_t wide_size = static_cast<uint64_t>(size) + 8;
    StoreBe32(data + previous.at, 1);
    StoreBe32(data + previous.at + 4, BoxType('m', 'd', 'a', 't'));
    StoreBe32(data + previous.at + 8, static_cast<uint32_t>(wide_size >> 32));
    StoreBe32(data + previous.at + 12, static_cast<uint32_t>(wide_size));
    return true;
}

}  // namespace

bool ReadCodecConfigs(const uint8_t* head, size_t size,
                      std::vector<std::vector<uint8_t>>* configs) {
    configs->clear();
    Box moov, trak;
    if (!FindBox(head, 0, size, BoxType('m', 'o', 'o', 'v'), &moov)) {
        return false;
    }
    for (size_t at = moov.body; FindBox(head, at, moov.end, BoxType('t', 'r', 'a', 'k'), &trak);
         at = trak.end) {
        configs->emplace_back();
        if (!ReadCodecConfig(head, trak, &configs->back())) {
            return false;
        }
    }
    return true;
}

bool ReadFragmentRuns(const uint8_t* moof, size_t size, int64_t moof_offset, size_t max_samples,
                      std::vector<FragmentRun>* runs) {
    Box root, traf;
    if (!BoxAt(moof, 0, size, &root) || root.type != BoxType('m', 'o', 'o', 'f') ||
        root.end != size) {
        return false;
    }
    size_t count = 0;
    for (size_t at = root.body; FindBox(moof, at, root.end, BoxType('t', 'r', 'a', 'f'), &traf);
         at = traf.end) {
        if (runs->size() <= count) {
            runs->emplace_back();
        }
        FragmentRun& run = (*runs)[count++];
        if (!ReadTrackRun(moof, traf, moof_offset, max_samples, &run)) {
            return false;
        }
        max_samples -= run.sizes.size();
    }
    runs->resize(count);
    return true;
}

bool SetMediaDataEnd(std::vector<uint8_t>* head, int64_t end) {
    uint8_t* data = head->data();
    Box previous;
    Box box;
    uint64_t size = 0;
    // The media data box may reach beyond the head: only its own head counts.
    for (size_t at = 0; HeadAt(data, at, head->size(), &box, &size); at = box.end) {
        if (box.type == BoxType('m', 'd', 'a', 't')) {
            return SetSize(data, previous, box, end);
        }
        if (size > head->size() - at) {
            return false;
        }
        box.end = at + static_cast<size_t>(size);
        previous = box;
    }
    return false;
}

}  // namespace record
