/*
 * Builds an upgrade package as a sequential file whose head is completed last. OLVPKG_CreateEx
 * reserves the head with zeros, OLVPKG_AddFile appends a record head and the file's content, and
 * OLVPKG_Close goes back to write the totals. Append keeps the running byte count and checksum in
 * the package, so the finished file is never read again. A failed append marks the package, and
 * closing it then reports the error.
 */
#include "control/session/update_package.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/base/file_ex.h"

struct OlvPackage {
    CFileEx file;
    uint32_t files = 0;
    uint32_t bytes = 0;  // written after the head
    uint32_t crc = 0xFFFFFFFF;
    int32_t option_value = 0;
    uint16_t kind = 0;
    bool failed = false;
};

namespace {

constexpr size_t kHeadSize = 48;
constexpr size_t kPathSize = 128;
constexpr size_t kRecordHeadSize = 140;

// Works on the raw CRC state, so data can be fed in pieces. The caller starts with 0xFFFFFFFF and
// inverts the final state; for an empty file the two cancel out to 0.
uint32_t UpdateCrc(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction makes a mask from the low bit: all ones when it is 1, so the
            // polynomial is applied, and zero otherwise.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc;
}

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// A NUL-terminated text inside a fixed field; nothing when it is not terminated there.
bool FieldText(const uint8_t* field, size_t size, std::string* text) {
    // The search stops at the field's end, so a 128-byte field holds at most 127 characters of
    // text.
    const void* end = std::memchr(field, 0, size);
    if (!end) {
        return false;
    }
    text->assign(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(end) - field);
    return true;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
    CFileEx in;
    if (!in.Open(path.c_str(), "rb")) {
        return false;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.Get())) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart. The
    // size limit keeps the length within the record's 32-bit field, with 16 MiB to spare.
    return !std::ferror(in.Get()) && bytes->size() <= 0xFFFFFFFFu - 0x1000000u;
}

// Count and checksum change only after a complete write. An empty content passes as well, since
// writing 0 bytes returns 0.
bool Append(OlvPackage* package, const uint8_t* data, size_t length) {
    if (std::fwrite(data, 1, length, package->file.Get()) != length) {
        return false;
    }
    package->crc = UpdateCrc(package->crc, data, length);
    package->bytes += static_cast<uint32_t>(length);
    return true;
}

}  // namespace

int OLVPKG_CreateEx(const char* package_path, const uint8_t* options, OlvPackage** package) {
    if (!package_path || !options || !package) {
        return OLVPKG_ERR_ARGUMENT;
    }
    auto made = new OlvPackage;
    if (!made->file.Open(package_path, "wb")) {
        delete made;
        return OLVPKG_ERR_CREATE;
    }
    // Each byte is widened to unsigned first, so a top byte of 0x80 or more is not shifted into
    // the sign bit of an int.
    made->option_value =
        static_cast<int32_t>(uint32_t(options[0]) | uint32_t(options[1]) << 8 |
                             uint32_t(options[2]) << 16 | uint32_t(options[3]) << 24);
    made->kind = static_cast<uint16_t>(options[24] | options[25] << 8);
    // The head's place is taken now, as its totals are known only at the end. These bytes are left
    // out of both the byte count and the checksum.
    const uint8_t placeholder[kHeadSize] = {};
    if (std::fwrite(placeholder, 1, kHeadSize, made->file.Get()) != kHeadSize) {
        delete made;
        return OLVPKG_ERR_WRITE;
    }
    *package = made;
    return 0;
}

int OLVPKG_AddFile(OlvPackage* package, const uint8_t* entry) {
    std::string local;
    std::string install;
    if (!package || !entry || !FieldText(entry, kPathSize, &local) ||
        !FieldText(entry + kPathSize, kPathSize, &install) || local.empty()) {
        return OLVPKG_ERR_ARGUMENT;
    }
    std::vector<uint8_t> content;
    // The source is read completely before anything is written, so an unreadable file leaves the
    // package unchanged and more files can still be added.
    if (!ReadWhole(local, &content)) {
        return OLVPKG_ERR_SOURCE;
    }
    // Zeroing the record supplies the path's padding and the two zero bytes after the flags.
    uint8_t record[kRecordHeadSize] = {};
    std::memcpy(record, install.data(), install.size());
    record[kPathSize] = entry[256];
    record[kPathSize + 1] = entry[257];
    PutU32(record + 132, static_cast<uint32_t>(content.size()));
    PutU32(record + 136, UpdateCrc(0xFFFFFFFF, content.data(), content.size()) ^ 0xFFFFFFFF);
    if (!Append(package, record, sizeof record) ||
        !Append(package, content.data(), content.size())) {
        package->failed = true;
        return OLVPKG_ERR_WRITE;
    }
    ++package->files;
    return 0;
}

int OLVPKG_Close(OlvPackage* package) {
    if (!package) {
        return OLVPKG_ERR_ARGUMENT;
    }
    uint8_t head[kHeadSize] = {'A', 'B', 'U', 'F'};
    PutU32(head + 4, 1);
    PutU32(head + 8, package->files);
    // With one file of 100 bytes this is 48 + 140 + 100 = 288.
    PutU32(head + 12, static_cast<uint32_t>(kHeadSize) + package->bytes);
    PutU32(head + 16, static_cast<uint32_t>(package->option_value));
    PutU32(head + 20, package->crc ^ 0xFFFFFFFF);
    PutU16(head + 24, package->kind);
    // Clears the high byte that PutU16 has just written: a kind of 0x0102 is stored as 02 00.
    head[25] = 0;
    FILE* file = package->file.Get();
    // After a failed append the head is not written, so the zero placeholder stays and the file
    // lacks its "ABUF" mark. The flush brings out errors of buffered writes while they can still
    // be returned.
    const bool written = !package->failed && std::fseek(file, 0, SEEK_SET) == 0 &&
                         std::fwrite(head, 1, kHeadSize, file) == kHeadSize &&
                         std::fflush(file) == 0;
    delete package;
    return written ? 0 : OLVPKG_ERR_WRITE;
}
