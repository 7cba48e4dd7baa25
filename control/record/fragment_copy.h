// A copy of an MP4 file written in fragments (RecoverableMp4) into another
// file, made so that readers see the copy end on a whole fragment all the
// while: a group of whole fragments at a time (a megabyte or so of them; the
// first group the head and the first fragment) goes to the copy with its
// first head as that of a box readers skip to the end (kSkippedBoxHead),
// which is put in place once the group is there. Before the first group is
// in place the copy is empty, or one box readers skip.
//
// Stateless; safe on any thread.
#pragma once

#include <cstdint>

namespace record {

// Copies the first size bytes of the file of from into the file of to, at
// the same places. False on an error (errno tells it).
bool CopyWholeFragments(int from, int to, int64_t size);

}  // namespace record
