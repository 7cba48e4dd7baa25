// Creation arguments, allocation failures, handle checks and decode-call arguments.
#include <gtest/gtest.h>

#include <functional>

#include "tests/hevc/decoder_harness.h"

using hevc_test::Harness;

namespace {

// Each row holds one case for creation: `change` edits parameters that are otherwise the harness
// defaults, `code` is the exact result expected, and `message` decides whether one log line or
// none must appear.
struct CreateCase {
    const char* name;
    std::function<void(IOLV265D_InitParam&)> change;
    uint32_t code;
    const char* message;  // part of the logged text, or null when nothing is logged
};

// A row with code 0 expects silence. The "no log" row also has a null message, because its edit
// removes the callback that would receive the text. The "depth 12" row expects the same code as
// the "refs" rows, so only the message tells these failures apart.
const CreateCase kCreateCases[] = {
    {"defaults", [](IOLV265D_InitParam&) {}, 0, nullptr},
    {"no log", [](IOLV265D_InitParam& p) { p.LogFxn = nullptr; }, IOLV265D_ERR_LOGFXN, nullptr},
    {"no malloc", [](IOLV265D_InitParam& p) { p.MallocFxn = nullptr; }, IOLV265D_ERR_MALLOCFXN,
     "MallocFxn is NULL"},
    {"no free", [](IOLV265D_InitParam& p) { p.FreeFxn = nullptr; }, IOLV265D_ERR_FREEFXN,
     "FreeFxn is NULL"},
    {"width 16384",
     [](IOLV265D_InitParam& p) {
         // The upper width limit is inclusive, and 8 is the lowest height allowed, so this row
         // accepts one bound of each. The picture stays small at 16384 * 8 = 131072 samples.
         p.iMaxWidth = 16384;
         p.iMaxHeight = 8;
     },
     0, nullptr},
    {"width 16385", [](IOLV265D_InitParam& p) { p.iMaxWidth = 16385; }, IOLV265D_ERR_WIDTH,
     "iMaxWidth should be in the range of 8 ~ 16384"},
    {"width 7", [](IOLV265D_InitParam& p) { p.iMaxWidth = 7; }, IOLV265D_ERR_WIDTH, "iMaxWidth"},
    {"height 7", [](IOLV265D_InitParam& p) { p.iMaxHeight = 7; }, IOLV265D_ERR_HEIGHT,
     "iMaxHeight should be in the range of 8 ~ 16384"},
    {"refs 16", [](IOLV265D_InitParam& p) { p.iMaxRefNum = 16; }, IOLV265D_ERR_REFNUM,
     "iMaxRefNum should be in the range of 0 ~ 15"},
    {"refs -1", [](IOLV265D_InitParam& p) { p.iMaxRefNum = -1; }, IOLV265D_ERR_REFNUM,
     "iMaxRefNum"},
    {"vps 0", [](IOLV265D_InitParam& p) { p.iMaxVPSNum = 0; }, IOLV265D_ERR_VPSNUM,
     "iMaxVPSNum should be in the range of 1 ~ 16"},
    {"sps 17", [](IOLV265D_InitParam& p) { p.iMaxSPSNum = 17; }, IOLV265D_ERR_SPSNUM,
     "iMaxSPSNum should be in the range of 1 ~ 16"},
    {"pps 65", [](IOLV265D_InitParam& p) { p.iMaxPPSNum = 65; }, IOLV265D_ERR_PPSNUM,
     "iMaxPPSNum should be in the range of 1 ~ 64"},
    {"depth 12", [](IOLV265D_InitParam& p) { p.iBitDepth = 12; }, IOLV265D_ERR_REFNUM,
     "iBitDepth should be 8 or 10"},
    {"thread 2", [](IOLV265D_InitParam& p) { p.eThreadType = static_cast<IOLV265D_ThreadType>(2); },
     IOLV265D_ERR_THREADTYPE, "eThreadType should be 0 or 1"},
    {"depth 8", [](IOLV265D_InitParam& p) { p.iBitDepth = 8; }, 0, nullptr},
};

TEST(HevcInterface, CreationArgumentsAndCodes) {
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row keeps the log and the list of live blocks from carrying over,
        // which the exact count of one log line depends on.
        Harness h;
        IOLV265D_InitParam p = h.params();
        c.change(p);
        void* dec = nullptr;
        EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Create(&dec, &p)), c.code);
        if (c.message != nullptr) {
            // This has to be an ASSERT: with an empty log, the `log[0]` reads below would be out
            // of range.
            ASSERT_EQ(h.log.size(), 1u);
            EXPECT_NE(h.log[0].find(c.message), std::string::npos) << h.log[0];
            EXPECT_EQ(h.log[0].substr(0, 2), "0:");
        } else {
            EXPECT_TRUE(h.log.empty());
        }
        // Only a successful creation yields a handle to delete. After a refusal `dec` is not used
        // again.
        if (c.code == 0) {
            EXPECT_EQ(IOLV265D_Delete(dec), 0);
        }
        // Checked on both paths: a refused creation must have released what it took, and a deleted
        // decoder must leave nothing behind.
        EXPECT_TRUE(h.live.empty()) << "blocks left allocated";
    }
}

TEST(HevcInterface, NullArgumentsAndBadOutputOrder) {
    Harness h;
    IOLV265D_InitParam p = h.params();
    void* dec = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Create(nullptr, &p)), IOLV265D_ERR_NULL);
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Create(&dec, nullptr)), IOLV265D_ERR_NULL);
    // An unknown output order is not fatal. Creation succeeds, writes the display order back into
    // the caller's structure and logs a line starting with "1:", where the refusals in the table
    // above start with "0:".
    p.eOutputOrder = static_cast<IOLV265D_OutputOrder>(7);
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    EXPECT_EQ(p.eOutputOrder, IH265D_DISPLAY_ORDER);
    EXPECT_TRUE(h.logged("1:IOLV265D_Create : pstInitParam->eOutputOrder is invalid"));
    EXPECT_EQ(IOLV265D_Delete(dec), 0);
}

// The sequence of allocations does not depend on the picture size; a small one keeps the
// repeated creations cheap.
TEST(HevcInterface, EveryAllocationFailureReturnsEverything) {
    Harness probe;
    IOLV265D_InitParam p = probe.params(64, 64);
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    // The count is read after one full creation and becomes the bound of the loop below, so that
    // each allocation gets its turn to fail.
    const int total = probe.calls;
    IOLV265D_Delete(dec);
    ASSERT_GT(total, 3);
    for (int fail = 0; fail < total; fail++) {
        SCOPED_TRACE(fail);
        Harness h;
        // The index counts from zero: with `fail` at 2 the third allocation fails, and the harness
        // must have seen exactly 3 calls.
        h.fail_at = fail;
        IOLV265D_InitParam q = h.params(64, 64);
        EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Create(&dec, &q)), IOLV265D_ERR_MALLOC);
        EXPECT_EQ(h.calls, fail + 1) << "no allocation after the first failure";
        EXPECT_TRUE(h.live.empty());
        // The first allocation has a message of its own, and the later ones share the general
        // text.
        EXPECT_TRUE(h.logged(fail == 0 ? "p_dec_obj malloc failed!"
                                       : "0:IOLV265D_Create : malloc failed!"));
    }
}

TEST(HevcInterface, StreamBufferCapacity) {
    // The 64x64 case expects the same capacity as 1920x1080, so a small picture does not shrink
    // the buffer below that amount. The 3840x2160 value is exactly eight times as large.
    struct {
        int w, h;
        uint32_t capacity;
    } cases[] = {{1920, 1080, 3133440}, {3840, 2160, 25067520}, {64, 64, 3133440}};
    for (auto c : cases) {
        Harness h;
        IOLV265D_InitParam p = h.params(c.w, c.h);
        // The capacity follows the size alone: the fewest pictures and sets keep the
        // large sizes cheap to create.
        p.iMaxRefNum = 0;
        p.iBitDepth = 8;
        p.iMaxPPSNum = 1;
        void* dec = nullptr;
        ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
        EXPECT_EQ(hevc_test::object(dec)->uiStreamLimit, c.capacity);
        // The handle itself must lie on a 16-byte boundary, whatever the picture size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dec) % 16, 0u);
        IOLV265D_Delete(dec);
    }
}

TEST(HevcInterface, DeleteTwiceIsRefused) {
    Harness h;
    h.defer_free = true;  // keep the freed object readable so the marker check is observable
    IOLV265D_InitParam p = h.params();
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    EXPECT_EQ(IOLV265D_Delete(dec), 0);
    // The count after the first deletion is the reference: the refused second call must not add a
    // block to it.
    const size_t freed = h.deferred.size();
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Delete(dec)), IOLV265D_ERR_HANDLE);
    EXPECT_EQ(h.deferred.size(), freed) << "nothing freed twice";
    // A flush with a null stream is accepted on a live decoder, as DecodeArgumentChecks shows, so
    // the error expected here can only come from the handle.
    IOLV265D_InArgs in = {nullptr, 0, 0, IH265D_DECODE_END};
    IOLV265D_OutArgs out = {};
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(dec, &in, &out)), IOLV265D_ERR_HANDLE);
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Delete(nullptr)), IOLV265D_ERR_NULL);
}

TEST(HevcInterface, DecodeArgumentChecks) {
    Harness h;
    IOLV265D_InitParam p = h.params();
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    auto* obj = hevc_test::object(dec);
    IOLV265D_OutArgs out = {};
    // The 9 is a marker written before the failing calls. Finding it unchanged afterwards shows
    // that none of them wrote to the output structure.
    out.eDecodeStatus = static_cast<IOLV265D_DecodeStatus>(9);
    // The stream is null on purpose, and the stamp 1234 would become visible in the decoder object
    // if a refused call had stored it.
    IOLV265D_InArgs in = {nullptr, 0, 1234, IH265D_DECODE};
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(nullptr, &in, &out)), IOLV265D_ERR_NULL);
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(dec, nullptr, &out)), IOLV265D_ERR_NULL);
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(dec, &in, nullptr)), IOLV265D_ERR_NULL);
    EXPECT_TRUE(h.logged("0:IOLV265D_Decode : pstOutArgs is NULL !\n"));
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(dec, &in, &out)), IOLV265D_ERR_STREAM);
    // The stream is still null, yet the expected answer is the code for the bad mode and not the
    // stream error seen just before.
    in.eDecodeMode = static_cast<IOLV265D_DecodeMode>(5);
    EXPECT_EQ(static_cast<uint32_t>(IOLV265D_Decode(dec, &in, &out)), IOLV265D_ERR_NULL);
    EXPECT_TRUE(h.logged("DecodeMode input is error"));
    EXPECT_EQ(out.eDecodeStatus, 9) << "argument failures change nothing";
    EXPECT_EQ(obj->llPicTimeStamp, -1) << "the delay line is not shifted";
    // Flush with a null stream passes; nothing is held, so no picture.
    in.eDecodeMode = IH265D_DECODE_END;
    // Repeating the flush checks that an empty decoder keeps giving the same answer and does not
    // turn it into an error.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(IOLV265D_Decode(dec, &in, &out), 0);
        EXPECT_EQ(out.eDecodeStatus, IH265D_NO_PICTURE);
    }
    IOLV265D_Delete(dec);
}

TEST(HevcInterface, TimeStampDelayLine) {
    Harness h;
    IOLV265D_InitParam p = h.params();
    void* dec = nullptr;
    ASSERT_EQ(IOLV265D_Create(&dec, &p), 0);
    auto* obj = hevc_test::object(dec);
    // Four bytes that are not meant to decode. The results of the calls are ignored because only
    // the movement of the stamps matters here.
    const uint8_t junk[4] = {1, 2, 3, 4};
    IOLV265D_OutArgs out = {};
    IOLV265D_InArgs in = {junk, 4, -1, IH265D_DECODE};
    IOLV265D_Decode(dec, &in, &out);
    EXPECT_EQ(obj->llPicTimeStamp, -1) << "an all-ones stamp keeps the line unfilled";
    const int64_t stamps[] = {1000, 2000, 3000, 4000};
    // The first real stamp fills the line, so 1000 comes out three times. From then on a call
    // yields the stamp given two calls earlier: the fourth call passes 4000 and gets 2000.
    const int64_t expect[] = {1000, 1000, 1000, 2000};
    for (int i = 0; i < 4; i++) {
        in.llTimeStamp = stamps[i];
        IOLV265D_Decode(dec, &in, &out);
        EXPECT_EQ(obj->llPicTimeStamp, expect[i]) << i;
    }
    in.eDecodeMode = IH265D_DECODE_END;
    // The input still carries 4000 from the last loop pass. The first flush moves the output on to
    // 3000, and the second must leave it there.
    IOLV265D_Decode(dec, &in, &out);
    EXPECT_EQ(obj->llPicTimeStamp, 3000);
    IOLV265D_Decode(dec, &in, &out);
    EXPECT_EQ(obj->llPicTimeStamp, 3000) << "a flush shifts no new stamp in";
    IOLV265D_Delete(dec);
}

}  // namespace
