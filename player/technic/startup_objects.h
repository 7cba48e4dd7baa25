// The objects the player library creates while it loads, before any export
// can be called, and releases in the reverse order while it unloads. The exit
// registry is made on first use, later, so at unload it runs first: the objects
// handed to deleteAtExit go while these locks still exist.
//
// Each accessor is thread-safe; the objects themselves say how to use them.
#pragma once

class SNMutexImpl;
class LevelLogger;
namespace platform {
class Mutex;
}

// Guards the first creation of the decoder-thread pool.
SNMutexImpl& poolCreationLock();
// Held while a JPEG decompressor is created or destroyed.
platform::Mutex& jpegLock();
// Receives the looping threads' failure reports; has no path until configured.
LevelLogger& levelLogger();
