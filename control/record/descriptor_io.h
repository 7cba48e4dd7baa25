// Whole reads and writes on a file descriptor, resuming after interruptions
// and short transfers.
//
// Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record {

// Writes all of size bytes at offset, or at the descriptor's position for an
// offset of -1; false on an error (errno tells it).
bool WriteAll(int fd, const uint8_t* data, size_t size, int64_t offset);
// Reads all of size bytes at offset; false on an error (errno tells it) or
// at the end of the file.
bool ReadAll(int fd, uint8_t* data, size_t size, int64_t offset);

}  // namespace record
