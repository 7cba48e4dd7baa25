// Polymorphic root of the player foundation's objects (kept by the exit
// registry and by the pointer type of safe_pointer.h).
#pragma once

class SNObject {
public:
    virtual ~SNObject() = default;
};
