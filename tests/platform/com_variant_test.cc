/*
 * Checks the value type that carries arguments and results, and the conversion of calendar times
 * to day counts. The variant tests start with type numbers and strict accessors, then run a table
 * of conversions through ChangeType. Later ones cover what a table of separate values cannot show:
 * source and destination being the same object, references, and copies. Failed conversions are
 * checked for their result code and for leaving the destination alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "platform/com/ole_date.h"
#include "platform/com/variant.h"

namespace platform::com {
namespace {

// The numbers are written as literals, so renumbering the enum fails here even though code using
// the names would still compile.
TEST(VariantTest, KindsCarryTheirTypeNumbers) {
    auto number = [](const Variant& v) { return static_cast<uint16_t>(v.type()); };
    Variant target;
    EXPECT_EQ(number(Variant()), 0);
    EXPECT_EQ(number(Variant::FromI4(1)), 3);
    EXPECT_EQ(number(Variant::FromDate(1.5)), 7);
    EXPECT_EQ(number(Variant::FromBstr(Bstr(u"x"))), 8);
    EXPECT_EQ(number(Variant::FromBool(true)), 11);
    EXPECT_EQ(number(Variant::FromI1(-1)), 16);
    EXPECT_EQ(number(Variant::Ref(&target)), 0x400C);
}

// Accessors do not convert: even an I1 that would fit is refused by i4(). A caller that wants
// another kind has to go through ChangeType.
TEST(VariantTest, AccessorOfAnotherKindThrows) {
    EXPECT_THROW(Variant::FromI1(1).i4(), std::bad_variant_access);
    EXPECT_THROW(Variant().bstr(), std::bad_variant_access);
    EXPECT_EQ(Variant::FromI1(-5).i1(), -5);
}

// One row of the conversion table. Rows that expect a failure leave the last field empty, and the
// loop does not read it for them.
struct ConversionCase {
    const char* name;
    Variant from;
    VarType to;
    HResult result;
    Variant expected;  // when result is kOk
};

// Each row converts one value into a separate destination. True becomes -1 in the numeric kinds,
// and any nonzero number becomes true, even 0.25. Dates round to the nearest integer with halves
// going to the even one, so 2.5 gives 2 and 3.5 gives 4. Values outside the target's range, and
// NaN, overflow instead of wrapping.
TEST(VariantTest, ConversionTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using enum VarType;
    const ConversionCase cases[] = {
        {"I1 one to BOOL", Variant::FromI1(1), kBool, kOk, Variant::FromBool(true)},
        {"I1 zero to BOOL", Variant::FromI1(0), kBool, kOk, Variant::FromBool(false)},
        {"I1 minus to BOOL", Variant::FromI1(-128), kBool, kOk, Variant::FromBool(true)},
        {"I4 to BOOL", Variant::FromI4(2), kBool, kOk, Variant::FromBool(true)},
        {"BOOL true to I4", Variant::FromBool(true), kI4, kOk, Variant::FromI4(-1)},
        {"BOOL false to I4", Variant::FromBool(false), kI4, kOk, Variant::FromI4(0)},
        {"BOOL true to I1", Variant::FromBool(true), kI1, kOk, Variant::FromI1(-1)},
        {"BOOL to DATE", Variant::FromBool(true), kDate, kOk, Variant::FromDate(-1.0)},
        {"I4 to I1 low edge", Variant::FromI4(-128), kI1, kOk, Variant::FromI1(-128)},
        {"I4 to I1 high edge", Variant::FromI4(127), kI1, kOk, Variant::FromI1(127)},
        {"I4 to I1 too big", Variant::FromI4(128), kI1, kOverflow, {}},
        {"I4 to I1 too small", Variant::FromI4(-129), kI1, kOverflow, {}},
        {"I1 to I4", Variant::FromI1(-7), kI4, kOk, Variant::FromI4(-7)},
        {"I4 to DATE", Variant::FromI4(36526), kDate, kOk, Variant::FromDate(36526.0)},
        {"DATE half down to even", Variant::FromDate(2.5), kI4, kOk, Variant::FromI4(2)},
        {"DATE half up to even", Variant::FromDate(3.5), kI4, kOk, Variant::FromI4(4)},
        {"DATE negative half", Variant::FromDate(-2.5), kI4, kOk, Variant::FromI4(-2)},
        {"DATE rounds", Variant::FromDate(2.6), kI4, kOk, Variant::FromI4(3)},
        {"DATE too big for I4", Variant::FromDate(3e9), kI4, kOverflow, {}},
        {"DATE NaN", Variant::FromDate(nan), kI4, kOverflow, {}},
        {"DATE to BOOL", Variant::FromDate(0.25), kBool, kOk, Variant::FromBool(true)},
        {"empty to I4", Variant(), kI4, kOk, Variant::FromI4(0)},
        {"empty to BOOL", Variant(), kBool, kOk, Variant::FromBool(false)},
        {"empty to BSTR", Variant(), kBstr, kOk, Variant::FromBstr(Bstr(u""))},
        {"empty to empty", Variant(), kEmpty, kOk, Variant()},
        {"BSTR to BSTR keeps null", Variant::FromBstr(Bstr()), kBstr, kOk,
         Variant::FromBstr(Bstr())},
        {"BSTR to I4", Variant::FromBstr(Bstr(u"12")), kI4, kTypeMismatch, {}},
        {"I4 to BSTR", Variant::FromI4(12), kBstr, kTypeMismatch, {}},
        {"I4 to empty", Variant::FromI4(12), kEmpty, kTypeMismatch, {}},
        {"I4 to reference", Variant::FromI4(12), kVariantRef, kTypeMismatch, {}},
    };
    // The checks in the loop do not stop it, so one failing row does not hide the rest; the trace
    // adds the row's name to the message.
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 99 is a marker that no row expects as its result. It must survive a failed
        // conversion, and a success that forgot to write its output would leave it behind and be
        // caught.
        Variant out = Variant::FromI4(99);
        EXPECT_EQ(c.from.ChangeType(c.to, &out), c.result);
        EXPECT_EQ(out, c.result == kOk ? c.expected : Variant::FromI4(99));
    }
}

// With source and destination the same object, ChangeType must finish reading the old value before
// it overwrites it. On failure the string has to survive, since clearing the output first would
// destroy the input.
TEST(VariantTest, ConvertsInPlace) {
    Variant v = Variant::FromI1(1);
    ASSERT_EQ(v.ChangeType(VarType::kBool, &v), kOk);
    EXPECT_EQ(v, Variant::FromBool(true));
    Variant s = Variant::FromBstr(Bstr(u"kept"));
    EXPECT_EQ(s.ChangeType(VarType::kI4, &s), kTypeMismatch);
    EXPECT_EQ(s.bstr().view(), u"kept");
}

// A reference is followed to its target before converting, so the I1 3 behind it arrives as I4 3.
// Asking for the reference kind passes the pointer through instead.
TEST(VariantTest, ReferencesConvertAsTheirTarget) {
    Variant target = Variant::FromI1(3);
    Variant ref = Variant::Ref(&target);
    Variant out;
    ASSERT_EQ(ref.ChangeType(VarType::kI4, &out), kOk);
    EXPECT_EQ(out, Variant::FromI4(3));
    ASSERT_EQ(ref.ChangeType(VarType::kVariantRef, &out), kOk);
    EXPECT_EQ(out.ref(), &target);
    // A conversion written into the target itself.
    ASSERT_EQ(ref.ChangeType(VarType::kBool, &target), kOk);
    // The target held 3, which is nonzero, so it now holds true. Here the destination is aliased
    // through the reference and not by being the source itself.
    EXPECT_EQ(target, Variant::FromBool(true));
}

TEST(VariantTest, BrokenReferencesAreRefused) {
    Variant out = Variant::FromI4(1);
    // Null is refused even when the wanted kind is a reference, where no value would have to be
    // read.
    EXPECT_EQ(Variant::Ref(nullptr).ChangeType(VarType::kI4, &out), kInvalidPointer);
    EXPECT_EQ(Variant::Ref(nullptr).ChangeType(VarType::kVariantRef, &out), kInvalidPointer);
    Variant inner = Variant::FromI4(5);
    Variant middle = Variant::Ref(&inner);
    // Only one level is followed: a reference to a reference is a mismatch, although an I4 5 sits
    // at the end of the chain.
    EXPECT_EQ(Variant::Ref(&middle).ChangeType(VarType::kI4, &out), kTypeMismatch);
    // A variant that refers to itself would send an unbounded walk round forever; the one-level
    // rule ends it with the same mismatch.
    Variant self;
    self = Variant::Ref(&self);
    EXPECT_EQ(self.ChangeType(VarType::kI4, &out), kTypeMismatch);
    // Checked once after the four refused conversions: none of them may have touched the output.
    EXPECT_EQ(out, Variant::FromI4(1));
}

TEST(VariantTest, CopiesOfStringsAreDeepAndOfReferencesShallow) {
    Variant target;
    Variant a = Variant::FromBstr(Bstr(u"text"));
    Variant b = a;
    // Compares the buffer addresses, not the text: equal contents in one shared buffer would fail
    // here.
    EXPECT_NE(a.bstr().data(), b.bstr().data());
    Variant r = Variant::Ref(&target);
    Variant r2 = r;
    // The copied reference still points at the same target, so a write through either would reach
    // the one variant.
    EXPECT_EQ(r2.ref(), &target);
    b.Clear();
    EXPECT_EQ(b.type(), VarType::kEmpty);
}

// The whole part of a date is the day and the fraction is the time of day: noon on 1 January 1970
// is day 25569 plus 0.5.
TEST(OleDateTest, CalendarTimesCountDaysFrom1899December30) {
    struct Case {
        LocalTime time;
        double date;
    };
    // The rows include a leap day and a time with 500 milliseconds, which adds 0.5 / 86400 of a
    // day. In the last row, 6:00 on the day before the origin is -1 with a fraction of 0.25,
    // written -1.25, while the plain distance from the origin would be -0.75.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0, 0}, 2.0},
        {{1970, 1, 1, 12, 0, 0, 0, 0}, 25569.5},
        {{2000, 1, 1, 6, 0, 0, 0, 0}, 36526.25},
        {{2024, 2, 29, 18, 0, 0, 0, 0}, 45351.75},
        {{2000, 3, 1, 0, 0, 0, 500, 0}, 36586.0 + 0.5 / 86400},
        // Before the origin the fraction still counts forwards.
        {{1899, 12, 29, 6, 0, 0, 0, 0}, -1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        // The tolerance of 1e-9 days is under a tenth of a millisecond, so it absorbs
        // floating-point error but would still catch lost milliseconds.
        EXPECT_NEAR(OleDateFrom(c.time), c.date, 1e-9);
    }
}

}  // namespace
}  // namespace platform::com
