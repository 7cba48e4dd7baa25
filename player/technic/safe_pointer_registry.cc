/*
 * Hands out reference blocks for shared objects and takes them back for reuse. blocks_ holds the
 * blocks and used_ one bit for each, so both grow together, by 128 blocks and 4 words. acquire
 * looks for a clear bit, grows when it finds none, and returns the block with count 1; release
 * clears the bit and leaves the index in hint_, where the next search begins. Both work under
 * lock_, and the private helpers take no lock themselves.
 */
#include "player/technic/safe_pointer_registry.h"

#include <cinttypes>
#include <cstdio>

#include "player/technic/sn_runtime_error.h"

int SafeRefBlock::incRef() {
    // At 0 the last owner is gone and the object with it, so the count must not rise again.
    if (count_ == 0) {
        return 0;
    }
    return ++count_;
}

SafePointerRegistry::SafePointerRegistry() {
    grow();
}

SafePointerRegistry::~SafePointerRegistry() {
    for (SafeRefBlock* block : blocks_) {
        delete block;
    }
}

SafePointerRegistry& SafePointerRegistry::instance() {
    // Allocated and never deleted, so that SafePointers in static objects can still release their
    // blocks while the process exits.
    static SafePointerRegistry* registry = new SafePointerRegistry();
    return *registry;
}

size_t SafePointerRegistry::blockCount() {
    lock_.lock();
    size_t count = blocks_.size();
    lock_.unlock();
    return count;
}

bool SafePointerRegistry::isUsed(size_t index) const {
    // Index 70, for example, is bit 6 of word 2.
    return (used_[index / 32] >> (index % 32)) & 1u;
}

void SafePointerRegistry::setUsed(size_t index, bool used) {
    uint32_t bit = 1u << (index % 32);
    if (used) {
        used_[index / 32] |= bit;
    } else {
        used_[index / 32] &= ~bit;
    }
}

long SafePointerRegistry::firstClearBit(size_t word, long skipBit) const {
    if (used_[word] == 0xFFFFFFFFu) {
        return -1;
    }
    for (long bit = 0; bit < 32; ++bit) {
        if (bit != skipBit && !((used_[word] >> bit) & 1u)) {
            return static_cast<long>(word * 32) + bit;
        }
    }
    return -1;
}

long SafePointerRegistry::findFree() const {
    // The block released last is passed over, so a stale pointer to it is not
    // matched by the next object at once.
    size_t hintWord = hint_ / 32;
    // With hint_ 37 the search covers word 1 except bit 5, then word 2 to the last, then word 0.
    // Bit 5 is not tried again, so if block 37 is the only free one the answer is -1 and acquire
    // grows. The other calls pass -1, which excludes no bit.
    long found = firstClearBit(hintWord, static_cast<long>(hint_ % 32));
    for (size_t w = hintWord + 1; found < 0 && w < used_.size(); ++w) {
        found = firstClearBit(w, -1);
    }
    for (size_t w = 0; found < 0 && w < hintWord; ++w) {
        found = firstClearBit(w, -1);
    }
    return found;
}

void SafePointerRegistry::grow() {
    size_t first = blocks_.size();
    for (size_t i = 0; i < kGrowBlocks; ++i) {
        blocks_.push_back(new SafeRefBlock(static_cast<unsigned>(first + i)));
    }
    used_.resize(used_.size() + kGrowBlocks / 32, 0);
}

SafeRefBlock* SafePointerRegistry::acquire(const void* object, const std::string& typeName) {
    lock_.lock();
    long index = findFree();
    if (index < 0) {
        // Tested before growing, in steps of 128: 19968 blocks still grow to 20096, and there the
        // next growth is refused.
        if (blocks_.size() > kMaxBlocks) {
            lock_.unlock();
            throw SNRuntimeError(std::string("too much safe poniter"));
        }
        // The old size is the index of the first block that grow adds.
        index = static_cast<long>(blocks_.size());
        grow();
    }
    SafeRefBlock* block = blocks_[index];
    setUsed(index, true);
    block->count_ = 1;
    block->pointer_ = object;
    if (blocks_.size() > kWarnBlocks) {
        std::printf("Warning:too many SafePointer! new %s, pointer = 0x%08" PRIxPTR
                    ", current SafePointor total num = %zu\n",
                    typeName.c_str(), reinterpret_cast<uintptr_t>(object), blocks_.size());
    }
    lock_.unlock();
    return block;
}

void SafePointerRegistry::release(SafeRefBlock* block, const std::string& typeName) {
    lock_.lock();
    if (!isUsed(block->index())) {
        char text[128];
        std::snprintf(text, sizeof(text), "double free poniter(0x%08" PRIxPTR ")",
                      reinterpret_cast<uintptr_t>(block->pointer_));
        lock_.unlock();
        throw SNRuntimeError(std::string(text));
    }
    setUsed(block->index(), false);
    const void* object = block->pointer_;
    // With null here, the pointer check in inc_reference and dec_reference turns away a stale
    // SafePointer to this block.
    block->pointer_ = nullptr;
    hint_ = block->index();
    if (blocks_.size() > kWarnBlocks) {
        std::printf("Warning:too many SafePointer! delete %s, pointer = 0x%08" PRIxPTR
                    ", current SafePointor total num = %zu\n",
                    typeName.c_str(), reinterpret_cast<uintptr_t>(object), blocks_.size());
    }
    lock_.unlock();
}
