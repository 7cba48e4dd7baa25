// SafePointer<T>: shared ownership with the count kept in a reference block
// of the process-wide registry. Copies of one pointer may live and die on
// different threads; one SafePointer object is not shared between threads
// without outside locking. Misuse is reported on standard output and thrown
// as SNRuntimeError, except from the destructor, which reports and goes on.
#pragma once

#include <string>
#include <typeinfo>

#include "player/technic/safe_pointer_registry.h"
#include "player/technic/sn_object.h"
#include "player/technic/sn_runtime_error.h"

namespace safe_pointer_detail {

// The readable run-time name of a type.
std::string typeName(const char* mangled);
// Prints "SafePointer Report:<type> <message>" and throws it.
[[noreturn]] void report(const std::string& type, const std::string& message);
// Prints the text of an error that cannot be thrown.
void printUncaught(const char* text);

}  // namespace safe_pointer_detail

template <typename T>
class SafePointer : public SNObject {
public:
    SafePointer() = default;

    explicit SafePointer(T* object) {
        if (!object) {
            safe_pointer_detail::report(type(), "Construct from NULL original pointer");
        }
        block_ = SafePointerRegistry::instance().acquire(object, type());
        object_ = object;
    }

    SafePointer(const SafePointer& other) {
        if (!other.object_) {
            safe_pointer_detail::report(type(), "Construct from NULL " + type() + "pointer");
        }
        other.inc_reference();
        object_ = other.object_;
        block_ = other.block_;
    }

    SafePointer& operator=(const SafePointer& other) {
        if (this == &other) {
            return *this;
        }
        if (!other.object_) {
            safe_pointer_detail::report(type(), "Assigned NULL " + type() + "pointer");
        }
        other.inc_reference();
        dec_reference();
        object_ = other.object_;
        block_ = other.block_;
        return *this;
    }

    ~SafePointer() override {
        try {
            dec_reference();
        } catch (const SNRuntimeError& e) {
            // A destructor must not throw: the process would end.
            safe_pointer_detail::printUncaught(e.what());
        }
    }

    T* operator->() const {
        if (!object_) {
            safe_pointer_detail::report(type(), "Use NULL pointer ->");
        }
        return object_;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    void inc_reference() const {
        if (!block_) {
            safe_pointer_detail::report(type(), "Already destructed 1");
        }
        if (block_->lock() != 0) {
            safe_pointer_detail::report(type(), "Already destructed 2");
        }
        if (block_->pointer() != object_) {
            block_->unlock();
            throw SNRuntimeError(std::string("not valid pointer in inc_reference "));
        }
        int count = block_->incRef();
        block_->unlock();
        if (count == 0) {
            safe_pointer_detail::report(type(), "Already destructed 3");
        }
    }

    int dec_reference() {
        if (!object_) {
            return 0;
        }
        SafeRefBlock* block = block_;
        block->lock();
        if (block->pointer() != object_) {
            block->unlock();
            throw SNRuntimeError(std::string("not valid pointer in dec_reference"));
        }
        if (block->decRef() == 0) {
            delete object_;
            SafePointerRegistry::instance().release(block, type());
        }
        object_ = nullptr;
        block_ = nullptr;
        return block->unlock();
    }

private:
    static std::string type() { return safe_pointer_detail::typeName(typeid(T).name()); }

    T* object_ = nullptr;
    SafeRefBlock* block_ = nullptr;
};
