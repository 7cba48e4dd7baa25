// Chained hash maps with a bucket count fixed at construction (no growth, no
// rehashing): CVMapPtrToPtr, CVMapStringToPtr and the template CVMap.
//
// Not thread-safe: every owner serialises access with its own lock.
//
// Iteration: start from GetStartPosition() (V_BEFORE_START_POSITION when the
// map holds entries, null when empty) and call GetNextAssoc while the
// position is not null. Entries come bucket by bucket, newest first within a
// bucket.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace VELDRA {

using VPOSITION = void*;
inline VPOSITION const V_BEFORE_START_POSITION = reinterpret_cast<VPOSITION>(intptr_t{-1});

// The text hash: h = h * 33 + byte, each byte taken as signed, in 32 bits.
uint32_t v_hash_text(const char* text);

inline uint32_t VHashKey(uint32_t key) {
    return key >> 4;
}
inline uintptr_t VHashKey(const void* key) {
    return reinterpret_cast<uintptr_t>(key) >> 4;
}
inline uint32_t VHashKey(const char* key) {
    return v_hash_text(key);
}

template <class KEY, class ARG_KEY>
bool VKeyEquals(const KEY& stored, ARG_KEY key) {
    return stored == key;
}
template <>
inline bool VKeyEquals<std::string, const char*>(const std::string& stored, const char* key) {
    size_t length = std::strlen(key);
    return stored.size() == length && std::memcmp(stored.data(), key, length) == 0;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CVMap {
public:
    explicit CVMap(uint32_t bucket_count) : bucket_count_(bucket_count ? bucket_count : 1) {}
    virtual ~CVMap() { RemoveAll(); }
    CVMap(const CVMap&) = delete;
    CVMap& operator=(const CVMap&) = delete;

    // Finds the key or inserts it with a zero (default) value.
    VALUE& operator[](ARG_KEY key) {
        uint32_t bucket = 0;
        if (Assoc* found = Find(key, &bucket)) {
            return found->value;
        }
        if (!buckets_) {
            buckets_ = new Assoc*[bucket_count_]();
        }
        buckets_[bucket] = new Assoc{buckets_[bucket], bucket, KEY(key), VALUE{}};
        ++count_;
        return buckets_[bucket]->value;
    }

    bool Lookup(ARG_KEY key, VALUE& value) const {
        uint32_t bucket = 0;
        Assoc* found = Find(key, &bucket);
        if (found) {
            value = found->value;
        }
        return found != nullptr;
    }

    bool RemoveKey(ARG_KEY key) {
        if (!buckets_) {
            return false;
        }
        uint32_t bucket = BucketOf(key);
        for (Assoc** link = &buckets_[bucket]; *link; link = &(*link)->next) {
            if (VKeyEquals<KEY, ARG_KEY>((*link)->key, key)) {
                Assoc* gone = *link;
                *link = gone->next;
                delete gone;
                --count_;
                return true;
            }
        }
        return false;
    }

    void RemoveAll() {
        if (buckets_) {
            for (uint32_t i = 0; i < bucket_count_; ++i) {
                while (Assoc* entry = buckets_[i]) {
                    buckets_[i] = entry->next;
                    delete entry;
                }
            }
            delete[] buckets_;
            buckets_ = nullptr;
        }
        count_ = 0;
    }

    VPOSITION GetStartPosition() const { return count_ > 0 ? V_BEFORE_START_POSITION : nullptr; }

    void GetNextAssoc(VPOSITION& position, KEY& key, VALUE& value) const {
        Assoc* current =
            position == V_BEFORE_START_POSITION ? FirstFrom(0) : static_cast<Assoc*>(position);
        if (!current) {  // a start position on an empty map
            position = nullptr;
            return;
        }
        Assoc* next = current->next ? current->next : FirstFrom(current->bucket + 1);
        position = next;
        key = current->key;
        value = current->value;
    }

    int GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

private:
    struct Assoc {
        Assoc* next;
        uint32_t bucket;
        KEY key;
        VALUE value;
    };

    uint32_t BucketOf(ARG_KEY key) const {
        return static_cast<uint32_t>(VHashKey(key) % bucket_count_);
    }

    Assoc* Find(ARG_KEY key, uint32_t* bucket) const {
        *bucket = BucketOf(key);
        if (!buckets_) {
            return nullptr;
        }
        for (Assoc* entry = buckets_[*bucket]; entry; entry = entry->next) {
            if (VKeyEquals<KEY, ARG_KEY>(entry->key, key)) {
                return entry;
            }
        }
        return nullptr;
    }

    Assoc* FirstFrom(uint32_t bucket) const {
        for (; buckets_ && bucket < bucket_count_; ++bucket) {
            if (buckets_[bucket]) {
                return buckets_[bucket];
            }
        }
        return nullptr;
    }

    Assoc** buckets_ = nullptr;
    uint32_t bucket_count_;
    int count_ = 0;
};

class CVMapPtrToPtr : public CVMap<void*, void*, void*, void*> {
public:
    explicit CVMapPtrToPtr(uint32_t bucket_count = 17) : CVMap(bucket_count) {}
};

class CVMapStringToPtr : public CVMap<std::string, const char*, void*, void*> {
public:
    explicit CVMapStringToPtr(uint32_t bucket_count = 17) : CVMap(bucket_count) {}
    static uint32_t HashKey(const char* key) { return v_hash_text(key); }
};

}  // namespace VELDRA
