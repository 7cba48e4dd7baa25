/*
 * Drives a CVReceiver from a thread and ties the thread object's life to a reference count. Make
 * takes the owner's reference, OnThreadStart adds the thread's own, and OnThreadEnd gives that one
 * back as its last step.
 */
#include "util/vreceivethread.h"

#include <cinttypes>
#include <new>

#include "util/vtext.h"

namespace VELDRA {

CVReceiveThread* CVReceiveThread::Make(CVReceiver* receiver, const char* kind, bool catch_exception,
                                       int stop_timeout_ms, int stack_size) {
    auto* thread = new (std::nothrow) CVReceiveThread(receiver);
    if (!thread) {
        return nullptr;
    }
    thread->AddRef();
    v_format(thread->name, "%s_%" PRIxPTR, kind, reinterpret_cast<uintptr_t>(receiver));
    thread->SetCatchException(catch_exception);
    thread->SetStopTimeout(static_cast<uint32_t>(stop_timeout_ms));
    if (stack_size != 0) {
        thread->stack_size = static_cast<size_t>(stack_size);
    }
    return thread;
}

int CVReceiveThread::Release() {
    // Kept in a local because the members are gone after the delete.
    int count = refs_.Decrement();
    if (count <= 0) {
        delete this;
    }
    return count;
}

int CVReceiveThread::OnThreadStart(void* /*argument*/) {
    // Taken before the receiver runs, so the owner's Release during a hook cannot delete this
    // object.
    AddRef();
    return receiver_->OnReceiverStart();
}

int CVReceiveThread::OnThreadLoop(void* /*argument*/) {
    return receiver_->ReceiverPass(*this);
}

void CVReceiveThread::OnThreadEnd(void* argument, int exit_code) {
    CVThread::OnThreadEnd(argument, exit_code);
    receiver_->OnReceiverEnd(exit_code);  // the receiver may be gone from here on
    Release();                            // may delete this thread object
}

}  // namespace VELDRA
