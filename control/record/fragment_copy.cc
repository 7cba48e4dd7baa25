#include "control/record/fragment_copy.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "control/record/descriptor_io.h"
#include "control/record/mp4_boxes.h"

namespace record {

namespace {

constexpr size_t kCopyChunk = 1 << 20;

struct Box {
    int64_t size;
    uint32_t type;
};

// The top-level box at offset at of fd, whose file holds size bytes; one
// that takes the rest of the file where its head is cut or gives a size
// that does not fit.
Box BoxAt(int fd, int64_t at, int64_t size) {
    const int64_t rest = size - at;
    uint8_t head[16];
    const size_t head_size = rest >= 16 ? 16 : 8;
    if (rest < 8 || !ReadAll(fd, head, head_size, at)) {
        return {rest, 0};
    }
    uint64_t box = BoxSize32(head);
    if (box == 1 && head_size == 16) {
        box = LoadBe64(head + 8);
    }
    const uint32_t type = BoxSize32(head + 4);
    return {box < 8 || box > static_cast<uint64_t>(rest) ? rest : static_cast<int64_t>(box), type};
}

// Where the group of whole fragments of fd that starts at offset at ends:
// after a media data box (a fragment's samples, which its index before it
// names), at about kCopyChunk bytes from at, or after the first such box
// where that lies further; so the first group holds the head and the first
// fragment.
int64_t GroupEnd(int fd, int64_t at, int64_t size) {
    int64_t last = -1;  // the end of the last media data box so far
    for (int64_t end = at; end < size;) {
        const Box box = BoxAt(fd, end, size);
        end += box.size;
        if (box.type == BoxType('m', 'd', 'a', 't') || end == size) {
            if (last > 0 && end - at > static_cast<int64_t>(kCopyChunk)) {
                return last;
            }
            last = end;
        }
    }
    return last > 0 ? last : size;
}

// Copies [at, end) of from into to, the head at at hidden until all of it
// is there.
bool CopyGroup(int from, int to, int64_t at, int64_t end, std::vector<uint8_t>* buffer) {
    uint8_t head[sizeof kSkippedBoxHead];
    const size_t head_size = static_cast<size_t>(std::min<int64_t>(end - at, sizeof head));
    for (int64_t piece = at; piece < end;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(end - piece, buffer->size()));
        if (!ReadAll(from, buffer->data(), n, piece)) {
            return false;
        }
        if (piece == at) {
            std::copy_n(buffer->begin(), head_size, head);
            std::copy_n(kSkippedBoxHead, head_size, buffer->begin());
        }
        if (!WriteAll(to, buffer->data(), n, piece)) {
            return false;
        }
        piece += static_cast<int64_t>(n);
    }
    return WriteAll(to, head, head_size, at);
}

}  // namespace

bool CopyWholeFragments(int from, int to, int64_t size) {
    std::vector<uint8_t> buffer(kCopyChunk);
    for (int64_t at = 0; at < size;) {
        const int64_t end = GroupEnd(from, at, size);
        if (!CopyGroup(from, to, at, end, &buffer)) {
            return false;
        }
        at = end;
    }
    return true;
}

}  // namespace record
