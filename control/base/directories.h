// Creating folders. Thread-safe.
#pragma once

#include <string>

// Creates every missing folder along the path (each '/'-terminated prefix; a
// missing final '/' is added). True when the last creation attempted
// succeeded, false when nothing had to be created or it failed.
bool CreateDirectories(const std::string& path);
// CreateDirectories of the folder that holds the file at path; a single
// call where that folder, or the one it lies in, is there.
bool CreateFolderOf(const std::string& path);
