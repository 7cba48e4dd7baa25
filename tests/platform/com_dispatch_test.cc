/*
 * Checks how a table of callable members is invoked by number, and how an event source delivers
 * events to such tables. A call finds the member by id and kind, checks the argument count,
 * converts the arguments to the declared types, runs the handler and converts its answer. Failures
 * come back as result codes and leave the caller's result alone. An event source keeps its sinks
 * by shared ownership under a cookie, and a sink without a member for an event is passed over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/com/event_source.h"

namespace platform::com {
namespace {

using enum VarType;

// A table like a control's: a switch taking BOOL, an out-rectangle, a
// property, a read-only property and a member that fails.
class DispatchTableTest : public ::testing::Test {
protected:
    // The handlers capture `this` and write to the fixture's fields, which lets a test see whether
    // a handler ran and what it received.
    DispatchTableTest() {
        table_.AddMethod(14, "EnableAudio", {kBool}, kI4, [this](const Arguments& a) {
            ++calls_;
            // The argument has been converted to the declared BOOL by now, so the handler need not
            // know what type the caller sent.
            last_switch_ = a.boolean(0);
            return Variant::FromI4(0);
        });
        table_.AddMethod(26, "GetArea", {kI4, kI4, kVariantRef, kVariantRef}, kEmpty,
                         [this](const Arguments& a) {
                             ++calls_;
                             // Writes into the caller's own variant. The first two arguments are
                             // plain values, copied here into the two references.
                             a.ref(2) = Variant::FromI4(a.i4(0));
                             a.ref(3) = Variant::FromI4(a.i4(1));
                             return Variant();
                         });
        table_.AddMethod(15, "Snapshot", {}, kI4, [this](const Arguments&) {
            ++calls_;
            return Variant::FromI1(-3);  // converted to the declared I4
        });
        table_.AddMethod(40, "Explode", {}, kEmpty,
                         [](const Arguments&) -> Variant { throw std::runtime_error("boom"); });
        // The code inside a DispatchFailure reaches the caller as it is, while the plain exception
        // thrown by Explode becomes kException.
        table_.AddMethod(42, "NotYet", {kI4}, kI4, [](const Arguments&) -> Variant {
            throw DispatchFailure(kNotImplemented);
        });
        // The text cannot be converted to the declared I4, so the call fails after the handler has
        // run.
        table_.AddMethod(41, "WrongResult", {}, kI4,
                         [](const Arguments&) { return Variant::FromBstr(Bstr(u"not a number")); });
        table_.AddProperty(
            1, "ServerIP", kBstr, [this] { return Variant::FromBstr(address_); },
            [this](const Variant& v) { address_ = v.bstr(); });
        // Without a setter the property is read-only, and writing it answers kMemberNotFound.
        table_.AddProperty(
            9, "TransProtocol", kI4, [] { return Variant::FromI4(1); }, nullptr);
    }

    DispatchTable table_;
    int calls_ = 0;
    bool last_switch_ = false;
    Bstr address_;
};

TEST_F(DispatchTableTest, SwitchArrivingAsI1IsCoercedToBool) {
    struct Case {
        Variant arg;
        bool expected;
    };
    // Zero and an empty variant become false, other numbers true: -1 and 2 count just as 1 does.
    const Case cases[] = {{Variant::FromI1(1), true},      {Variant::FromI1(0), false},
                          {Variant::FromI1(-1), true},     {Variant::FromI4(2), true},
                          {Variant::FromBool(true), true}, {Variant(), false}};
    for (const Case& c : cases) {
        // Preset to the opposite, so a handler that is never called cannot pass by chance.
        last_switch_ = !c.expected;
        Variant result;
        ASSERT_EQ(table_.Call(14, InvokeKind::kMethod, {c.arg}, &result), kOk);
        EXPECT_EQ(last_switch_, c.expected);
        EXPECT_EQ(result, Variant::FromI4(0));
    }
}

TEST_F(DispatchTableTest, OutArgumentsAreWrittenThroughReferences) {
    Variant left, top;
    ASSERT_EQ(table_.Call(26, InvokeKind::kMethod,
                          {Variant::FromI4(7), Variant::FromI4(-8), Variant::Ref(&left),
                           Variant::Ref(&top)},
                          nullptr),
              kOk);
    EXPECT_EQ(left, Variant::FromI4(7));
    EXPECT_EQ(top, Variant::FromI4(-8));
    // A by-value argument may itself come by reference.
    Variant seven = Variant::FromI4(70);
    ASSERT_EQ(table_.Call(26, InvokeKind::kMethod,
                          {Variant::Ref(&seven), Variant::FromI4(1), Variant::Ref(&left),
                           Variant::Ref(&top)},
                          nullptr),
              kOk);
    EXPECT_EQ(left, Variant::FromI4(70));
}

TEST_F(DispatchTableTest, ResultsTakeTheDeclaredKind) {
    // Starts with another value, so the -3 below must have been stored by the call. The I1 keeps
    // its sign when widened to I4.
    Variant result = Variant::FromI4(5);
    ASSERT_EQ(table_.Call(15, InvokeKind::kMethod, {}, &result), kOk);
    EXPECT_EQ(result, Variant::FromI4(-3));
    // Both references and the result name the same variant. The handler writes I4 0 into it twice,
    // and it still ends up empty, so the result is stored after the handler's own writes.
    ASSERT_EQ(table_.Call(26, InvokeKind::kMethod,
                          {Variant::FromI4(0), Variant::FromI4(0), Variant::Ref(&result),
                           Variant::Ref(&result)},
                          &result),
              kOk);
    EXPECT_EQ(result.type(), kEmpty);  // no result
}

TEST_F(DispatchTableTest, PropertiesReadAndWrite) {
    Variant value;
    ASSERT_EQ(table_.Call(1, InvokeKind::kPropertyGet, {}, &value), kOk);
    // The property has not been set yet, and its initial null string must not turn into an empty
    // one.
    EXPECT_TRUE(value.bstr().is_null());
    ASSERT_EQ(table_.Call(1, InvokeKind::kPropertyPut, {Variant::FromBstr(Bstr(u"::1"))}, nullptr),
              kOk);
    ASSERT_EQ(table_.Call(1, InvokeKind::kPropertyGet, {}, &value), kOk);
    EXPECT_EQ(value.bstr().view(), u"::1");
    ASSERT_EQ(table_.Call(9, InvokeKind::kPropertyGet, {}, &value), kOk);
    EXPECT_EQ(value, Variant::FromI4(1));
}

TEST_F(DispatchTableTest, ErrorsLeaveMembersUncalledAndResultUntouched) {
    // A valid place for out-arguments in the cases below. It must stay empty, which shows that a
    // bad argument stops the call before the handler writes through the good ones.
    Variant target;
    struct Case {
        const char* name;
        DispId id;
        InvokeKind kind;
        std::vector<Variant> args;
        HResult expected;
    };
    // The cases follow the order of the checks: id and kind, argument count, argument types, then
    // the handler itself. The last pair shows that order: NotYet answers kNotImplemented for an
    // I4, but a string gives kTypeMismatch because conversion comes first. The date 1e12 is a
    // number but lies beyond the I4 maximum of 2147483647, hence kOverflow and not a mismatch.
    const std::vector<Case> cases = {
        {"unknown DISPID", 99, InvokeKind::kMethod, {}, kMemberNotFound},
        {"too few arguments", 14, InvokeKind::kMethod, {}, kBadParamCount},
        {"too many arguments", 15, InvokeKind::kMethod, {Variant::FromI4(1)}, kBadParamCount},
        {"string for a switch",
         14,
         InvokeKind::kMethod,
         {Variant::FromBstr(Bstr(u"1"))},
         kTypeMismatch},
        {"value for a reference",
         26,
         InvokeKind::kMethod,
         {Variant::FromI4(1), Variant::FromI4(1), Variant::FromI4(1), Variant::Ref(&target)},
         kTypeMismatch},
        {"null reference",
         26,
         InvokeKind::kMethod,
         {Variant::FromI4(1), Variant::FromI4(1), Variant::Ref(nullptr), Variant::Ref(&target)},
         kInvalidPointer},
        {"date too big for I4",
         26,
         InvokeKind::kMethod,
         {Variant::FromDate(1e12), Variant::FromI4(1), Variant::Ref(&target),
          Variant::Ref(&target)},
         kOverflow},
        {"method read as property", 14, InvokeKind::kPropertyGet, {}, kMemberNotFound},
        {"method written as property",
         14,
         InvokeKind::kPropertyPut,
         {Variant::FromI4(1)},
         kMemberNotFound},
        {"property called as method", 1, InvokeKind::kMethod, {}, kMemberNotFound},
        {"read-only property written",
         9,
         InvokeKind::kPropertyPut,
         {Variant::FromI4(2)},
         kMemberNotFound},
        {"property read with an argument",
         1,
         InvokeKind::kPropertyGet,
         {Variant::FromI4(2)},
         kBadParamCount},
        {"property written without value", 1, InvokeKind::kPropertyPut, {}, kBadParamCount},
        {"property written with wrong kind",
         1,
         InvokeKind::kPropertyPut,
         {Variant::FromI4(2)},
         kTypeMismatch},
        {"member throws", 40, InvokeKind::kMethod, {}, kException},
        {"member answers the wrong kind", 41, InvokeKind::kMethod, {}, kTypeMismatch},
        {"member not there yet", 42, InvokeKind::kMethod, {Variant::FromI4(1)}, kNotImplemented},
        {"member not there yet, wrong kind",
         42,
         InvokeKind::kMethod,
         {Variant::FromBstr(Bstr(u"x"))},
         kTypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognisable value that a failed call must leave in place, also when the handler ran
        // and its answer could not be converted.
        Variant result = Variant::FromI4(1234);
        EXPECT_EQ(table_.Invoke(c.id, c.kind, c.args, &result), c.expected);
        EXPECT_EQ(result, Variant::FromI4(1234));
    }
    // Counts the handlers of EnableAudio, GetArea and Snapshot. Explode, WrongResult and NotYet do
    // run in some cases but do not add to it.
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(target.type(), kEmpty);
    EXPECT_TRUE(address_.is_null());
}

TEST_F(DispatchTableTest, NamesResolveIgnoringCase) {
    DispId id = 0;
    ASSERT_EQ(table_.GetIdOfName("serverip", &id), kOk);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(table_.GetIdOfName("GETAREA", &id), kOk);
    EXPECT_EQ(id, 26);
    // A known name followed by more characters is another name, not a partial match.
    EXPECT_EQ(table_.GetIdOfName("GetArea2", &id), kUnknownName);
    // The name exists, so the code comes from the missing output pointer.
    EXPECT_EQ(table_.GetIdOfName("GetArea", nullptr), kInvalidPointer);
}

TEST_F(DispatchTableTest, DuplicateMembersAreRefused) {
    auto none = [](const Arguments&) { return Variant(); };
    // Ids and names must each be unique: 14 is taken, "enableaudio" differs from a known name in
    // case alone, and id 1 belongs to a property.
    EXPECT_THROW(table_.AddMethod(14, "Other", {}, kEmpty, none), std::invalid_argument);
    EXPECT_THROW(table_.AddMethod(77, "enableaudio", {}, kEmpty, none), std::invalid_argument);
    EXPECT_THROW(table_.AddProperty(1, "Elsewhere", kI4, nullptr, nullptr), std::invalid_argument);
}

// A sink that records the events it handles: 3 (I4, I4) and 4 (BOOL, BOOL).
struct RecordingSink {
    // The handlers keep `this` while an event source may share ownership of the table, so nothing
    // may fire into the table after this object is gone. A copy would share the table, yet its
    // handlers would still write to the original's `seen`.
    RecordingSink() : table(std::make_shared<DispatchTable>()) {
        table->AddMethod(3, "OnUpdateSend", {kI4, kI4}, kEmpty, [this](const Arguments& a) {
            seen.push_back(a.i4(0) + a.i4(1));
            return Variant();
        });
        table->AddMethod(4, "OnUpdateFinish", {kBool, kBool}, kEmpty, [this](const Arguments& a) {
            seen.push_back(a.boolean(0) ? 1 : 0);
            return Variant();
        });
    }
    std::shared_ptr<DispatchTable> table;
    std::vector<int> seen;
};

TEST(EventSourceTest, FiresToConnectedSinksInOrderUntilDisconnected) {
    EventSource source;
    RecordingSink first, second;
    uint32_t first_cookie = 0, second_cookie = 0;
    ASSERT_EQ(source.Advise(first.table, &first_cookie), kOk);
    ASSERT_EQ(source.Advise(second.table, &second_cookie), kOk);
    EXPECT_NE(first_cookie, 0u);
    EXPECT_NE(first_cookie, second_cookie);
    // Traced: both sinks note 1 + 2 = 3, ignore event 8 and note 1 for the true switch. After the
    // first has disconnected, 10 + 20 = 30 reaches the second alone.
    source.Fire(3, {Variant::FromI4(1), Variant::FromI4(2)});
    source.Fire(8, {Variant::FromI4(1)});  // handled by nobody
    source.Fire(4, {Variant::FromBool(true), Variant::FromBool(false)});
    ASSERT_EQ(source.Unadvise(first_cookie), kOk);
    source.Fire(3, {Variant::FromI4(10), Variant::FromI4(20)});
    EXPECT_EQ(first.seen, (std::vector<int>{3, 1}));
    EXPECT_EQ(second.seen, (std::vector<int>{3, 1, 30}));
}

TEST(EventSourceTest, BadConnectionsAreRefused) {
    EventSource source;
    uint32_t cookie = 0;
    EXPECT_EQ(source.Advise(nullptr, &cookie), kInvalidPointer);
    // Without a place for the cookie the caller could never disconnect, so the connection is
    // refused.
    EXPECT_EQ(source.Advise(std::make_shared<DispatchTable>(), nullptr), kInvalidPointer);
    EXPECT_EQ(source.Unadvise(1), kNoConnection);
    ASSERT_EQ(source.Advise(std::make_shared<DispatchTable>(), &cookie), kOk);
    ASSERT_EQ(source.Unadvise(cookie), kOk);
    // A cookie is used up by its first disconnection.
    EXPECT_EQ(source.Unadvise(cookie), kNoConnection);
}

TEST(EventSourceTest, SinkMayDisconnectItselfDuringAnEvent) {
    EventSource source;
    uint32_t cookie = 0;
    int calls = 0;
    // Observes the sink without keeping it alive. Once the block below ends, the event source
    // holds the remaining reference.
    std::weak_ptr<DispatchTable> watch;
    {
        auto sink = std::make_shared<DispatchTable>();
        sink->AddMethod(5, "OnUpdatePercent", {kI4}, kEmpty, [&](const Arguments&) {
            ++calls;
            // The handler calls back into the source in the middle of its Fire. Unadvise must
            // neither deadlock nor upset the delivery in progress, although it gives up the
            // source's reference to the table whose handler is still running.
            EXPECT_EQ(source.Unadvise(cookie), kOk);
            return Variant();
        });
        watch = sink;
        ASSERT_EQ(source.Advise(sink, &cookie), kOk);
    }
    source.Fire(5, {Variant::FromI4(50)});
    source.Fire(5, {Variant::FromI4(60)});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(watch.expired());  // released once disconnected
}

TEST(EventSourceTest, ConnectingWhileFiringOnOtherThreadsIsSafe) {
    EventSource source;
    std::atomic<int> calls{0};
    // Captures the counter by reference, so `calls` has to outlive the firing threads; they are
    // joined before the test ends.
    auto make_sink = [&calls] {
        auto sink = std::make_shared<DispatchTable>();
        sink->AddMethod(10, "OnWindowMinimize", {kI4}, kEmpty, [&calls](const Arguments&) {
            ++calls;
            return Variant();
        });
        return sink;
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> firers;
    for (int i = 0; i < 2; ++i) {
        firers.emplace_back([&] {
            while (!stop) {
                source.Fire(10, {Variant::FromI4(0)});
            }
        });
    }
    // Two threads fire without pause while sinks come and go here. How many events find a sink
    // depends on timing, so the count is reported at the end and not asserted.
    for (int i = 0; i < 2000; ++i) {
        uint32_t cookie = 0;
        EXPECT_EQ(source.Advise(make_sink(), &cookie), kOk);
        EXPECT_EQ(source.Unadvise(cookie), kOk);
    }
    stop = true;
    for (auto& t : firers) {
        t.join();
    }
    SUCCEED() << calls << " events delivered";
}

}  // namespace
}  // namespace platform::com
