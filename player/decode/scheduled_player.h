// What a decoder thread needs of a player it serves. The video player core
// implements it; tests put fakes in its place.
//
// Called on the serving decoder thread, inside its scheduling pass.
#pragma once

namespace platform {
class Event;
}

class ScheduledPlayer {
public:
    virtual ~ScheduledPlayer() = default;

    virtual bool isPaused() const = 0;
    virtual bool isQueueEmpty() const = 0;
    // Signalled after every queued frame.
    virtual platform::Event& frameArrivedEvent() = 0;
    // Milliseconds until the head frame is due (0: now); -1 when empty.
    virtual int nextFrameDelay() = 0;
    // True when a picture was decoded and is to be drawn.
    virtual bool decodeOneFrame() = 0;
    virtual int playOneFrame() = 0;
    // Draws the last picture again (a paused player), when there is one and
    // drawing is enabled.
    virtual void redrawPaused() = 0;
};
