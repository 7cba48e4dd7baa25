// Closing a player and freeing a port when the call comes from where that
// work would wait for the calling thread itself: from a decode, draw or
// file-end callback (a decoder or a file reading thread), or from a callback
// that runs inside another export call on the same thread (the decode of a
// single step). The call then returns at once and the work is handed on: to
// the end of the outer export call on the same thread, and from the
// library's own threads to the release thread, which closes once those
// threads are out of the player. Elsewhere the work is done at once. The
// player and port are no handles any more from the moment of the call.
//
// Thread-safe. The release thread lives from its first use to the end of
// the process, and finishes what it was given before that end.
#pragma once

class PlayerInstance;
struct PlayerPort;

// Counts the export calls running on this thread; every export makes one.
// The outermost one does the work handed to its end.
class ExportCall {
public:
    ExportCall();
    ~ExportCall();
    ExportCall(const ExportCall&) = delete;
    ExportCall& operator=(const ExportCall&) = delete;
};

// Closes and deletes the player.
void releasePlayer(PlayerInstance* player);
// Deletes the port, after any release of its player handed on before.
void releasePort(PlayerPort* port);
