// The arithmetic of one scheduling pass: which players are served and how
// long the pass waits first. Players whose frames are due within 5 ms of one
// another are served in one wake-up, moved 5 ms earlier for each of them
// after the first. Pure functions.
#pragma once

#include <vector>

namespace schedule {

inline constexpr int kEmpty = -1;    // due of a player with an empty queue
inline constexpr int kPaused = 100;  // due of a paused player
inline constexpr int kGroupSpan = 5;

struct Entry {
    int player;  // index in the thread's list
    int due;     // kEmpty, kPaused (with paused set), or ms until due
    bool paused;
};

// The entries with frames or paused, by due ascending; equal dues keep
// list order.
std::vector<Entry> sortByDue(const std::vector<Entry>& entries);

struct Wait {
    int last = 0;  // due of the last player of the group woken together
    int ms = 0;    // wait before serving that group
};

Wait waitFor(const std::vector<Entry>& sorted);

}  // namespace schedule
