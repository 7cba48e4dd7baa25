// A scoped reference: holds one reference of a reference-counted library
// object (protocol object or channel) and gives it back on destruction.
// Move-only; used by one thread.
#pragma once

#include <utility>

namespace NETSDK {

template <class T>
class CRef {
public:
    CRef() = default;
    // Adopts a reference the caller already took.
    explicit CRef(T* adopted) : object_(adopted) {}
    ~CRef() { Reset(); }
    CRef(CRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CRef& operator=(CRef&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    CRef(const CRef&) = delete;
    CRef& operator=(const CRef&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }

private:
    T* object_ = nullptr;
};

}  // namespace NETSDK
