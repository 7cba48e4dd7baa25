// The library-wide file-name encoding: 0 when the library loads, then 1 from
// the first OLV_Player_GetPort on. While 0, file names are taken to be in
// code page 936 and turned into UTF-8; while 1 they are UTF-8 already.
//
// Thread-safe.
#pragma once

#include <string>

void setUtf8FileNames(bool utf8);
bool isUtf8FileNames();
// The UTF-8 form of a file name the host gave.
std::string toUtf8FileName(const char* path);
