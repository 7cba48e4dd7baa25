// The exit registry: objects handed to deleteAtExit live until the process
// ends (or the library unloads) and are then deleted, the last registered
// first.
//
// add and deleteAtExit are thread-safe; the destructor runs on the thread
// that ends the process.
#pragma once

#include <vector>

#include "player/technic/sn_mutex.h"

class SNObject;

class ExitRegistry {
public:
    ExitRegistry() = default;
    // Deletes every object held, newest first.
    ~ExitRegistry();
    ExitRegistry(const ExitRegistry&) = delete;
    ExitRegistry& operator=(const ExitRegistry&) = delete;

    // The process's registry, made on first use; it is destroyed at exit.
    static ExitRegistry& instance();
    void add(SNObject* object);

private:
    SNMutexImpl lock_;
    std::vector<SNObject*> objects_;
};

void deleteAtExit(SNObject* object);
