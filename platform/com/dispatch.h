// Invocation by dispatch identifier (DISPID): methods, property reads and
// property writes, with arguments and results as variants. Event sinks are
// dispatch interfaces too (see event_source.h).
//
// Calls run on the caller's thread; there is no marshalling. Whether a member
// may be called from several threads at once is the implementation's matter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/variant.h"

namespace platform::com {

using DispId = int32_t;

// The usual flag values of the three kinds of call.
enum class InvokeKind : uint16_t {
    kMethod = 1,
    kPropertyGet = 2,
    kPropertyPut = 4,
};

class Dispatch {
public:
    static constexpr Guid kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual ~Dispatch() = default;

    // Arguments come in declaration order (a property write passes the new
    // value as its one argument). *result (when not null) receives the
    // member's result, empty for members without one. Answers kOk,
    // kMemberNotFound, kBadParamCount, kTypeMismatch, kOverflow,
    // kInvalidPointer or kException (the member failed).
    virtual HResult Invoke(DispId id, InvokeKind kind, std::span<const Variant> args,
                           Variant* result) = 0;
    // Case-insensitive; kUnknownName when there is no such member.
    virtual HResult GetIdOfName(std::string_view name, DispId* id) = 0;

    // Invoke with a braced list of arguments.
    HResult Call(DispId id, InvokeKind kind, std::initializer_list<Variant> args, Variant* result) {
        return Invoke(id, kind, std::span<const Variant>(args.begin(), args.size()), result);
    }
};

}  // namespace platform::com
