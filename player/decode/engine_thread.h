// The threads on which the player library runs loops of its own and calls
// the host back from them: the decoder threads (during each pass) and the
// file reading threads. Work a host call would have to wait for such a
// thread to finish (a close, a free) cannot be done on that very thread.
//
// Per thread; marks nest.
#pragma once

class EngineThreadMark {
public:
    EngineThreadMark();
    ~EngineThreadMark();
    EngineThreadMark(const EngineThreadMark&) = delete;
    EngineThreadMark& operator=(const EngineThreadMark&) = delete;
};

// True inside a mark on the calling thread.
bool onEngineThread();
