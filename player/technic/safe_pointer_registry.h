// The process-wide registry of reference blocks behind SafePointer. A block
// holds the count of one shared object and the lock that guards it; blocks
// are never freed, the registry only grows (up to a fixed ceiling).
//
// Thread-safe. Lock order: a block's lock, then the registry's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/technic/sn_mutex.h"

class SafeRefBlock {
public:
    explicit SafeRefBlock(unsigned index) : index_(index) {}
    SafeRefBlock(const SafeRefBlock&) = delete;
    SafeRefBlock& operator=(const SafeRefBlock&) = delete;

    int lock() { return lock_.lock(); }
    int unlock() { return lock_.unlock(); }
    // A free block (count 0) stays free and answers 0; else the new count.
    int incRef();
    int decRef() { return --count_; }
    int count() const { return count_; }
    unsigned index() const { return index_; }
    const void* pointer() const { return pointer_; }

private:
    friend class SafePointerRegistry;

    SNMutexImpl lock_;
    int count_ = 0;
    const unsigned index_;
    const void* pointer_ = nullptr;
};

class SafePointerRegistry {
public:
    SafePointerRegistry();
    ~SafePointerRegistry();
    SafePointerRegistry(const SafePointerRegistry&) = delete;
    SafePointerRegistry& operator=(const SafePointerRegistry&) = delete;

    // The process's registry, made on first use and never destroyed.
    static SafePointerRegistry& instance();

    // A block in use with count 1 for the object. Throws SNRuntimeError when
    // the registry would grow beyond its ceiling.
    SafeRefBlock* acquire(const void* object, const std::string& typeName);
    // Frees a block in use; throws SNRuntimeError when it is free already.
    void release(SafeRefBlock* block, const std::string& typeName);

    size_t blockCount();

private:
    static constexpr size_t kGrowBlocks = 128;
    static constexpr size_t kWarnBlocks = 19000;
    static constexpr size_t kMaxBlocks = 20000;

    bool isUsed(size_t index) const;
    void setUsed(size_t index, bool used);
    // Index of a free block by the search order, or -1 when none is free.
    long findFree() const;
    long firstClearBit(size_t word, long skipBit) const;
    void grow();

    SNMutexImpl lock_;
    std::vector<SafeRefBlock*> blocks_;
    std::vector<uint32_t> used_;
    unsigned hint_ = 0;
};
