// The one-file upgrade packages that a session sends with OLVNET_Update: a
// small packager with the create / add file / close calls of the package
// library the control was built around, each answering 0 on success.
//
// Package layout (little-endian), the 48-byte head that the network library
// and the device check, then one record per file:
//
//   head   0  "ABUF"
//          4  u32 layout version (1)
//          8  u32 number of files
//         12  u32 bytes of the whole package, head included
//         16  i32 option value (options bytes 0-3)
//         20  u32 CRC-32 of every byte after the head
//         24  u16 package kind (options bytes 24-25); byte 25 stays 0, so no
//             upgrade pre-check is asked for
//         26  22 zero bytes
//   file   0  128 bytes install path (NUL-padded)
//        128  u16 file flags (entry bytes 256-257), u16 0
//        132  u32 file size
//        136  u32 CRC-32 of the file
//        140  the file's bytes
//
// Options are 52 bytes; a file entry is 296 bytes: the local path (128 bytes
// from 0), the install path (128 bytes from 128) and u16 flags at 256, paths
// NUL-terminated.
//
// Threading: one package is used by one thread at a time; different packages
// are independent.
#pragma once

#include <cstdint>

inline constexpr int kPackageOptionsSize = 52;
inline constexpr int kPackageEntrySize = 296;

// Package errors.
inline constexpr int OLVPKG_ERR_ARGUMENT = -1;  // a null or malformed argument
inline constexpr int OLVPKG_ERR_CREATE = -2;    // the package file cannot be written
inline constexpr int OLVPKG_ERR_SOURCE = -3;    // the file to add cannot be read
inline constexpr int OLVPKG_ERR_WRITE = -4;     // writing the package failed

struct OlvPackage;

// Creates (truncates) the package file.
int OLVPKG_CreateEx(const char* package_path, const uint8_t* options, OlvPackage** package);
// Appends one file.
int OLVPKG_AddFile(OlvPackage* package, const uint8_t* entry);
// Completes the head and closes the file; the package is freed in every case.
int OLVPKG_Close(OlvPackage* package);
