/*
 * Collects pointers in one function-local static registry under a lock; its destructor walks the
 * list backwards, so an object may still use one registered before it.
 */
#include "player/technic/exit_registry.h"

#include "player/technic/sn_object.h"

ExitRegistry::~ExitRegistry() {
    lock_.lock();
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        delete *it;
    }
    objects_.clear();
    lock_.unlock();
    lock_.close();
}

ExitRegistry& ExitRegistry::instance() {
    static ExitRegistry registry;
    return registry;
}

void ExitRegistry::add(SNObject* object) {
    lock_.lock();
    objects_.push_back(object);
    lock_.unlock();
}

void deleteAtExit(SNObject* object) {
    ExitRegistry::instance().add(object);
}
