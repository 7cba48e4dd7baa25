// A GoogleTest program for the test of how CTest counts the runs of the
// programs that lumo_test registers (test_runner_test.py): its cases do what
// their names say, and after them the program ends as FIXTURE_THEN asks:
// "fail" exits with 1, "report" prints a sanitizer report and exits as it
// would have, "skip-code" exits with the runner's skip code. FIXTURE_FILTER,
// where set, chooses the cases that run instead of the command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TEST(Fixture, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Fixture, Passes) {
    SUCCEED();
}

TEST(Fixture, Fails) {
    FAIL() << "failed on purpose";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (const char* filter = std::getenv("FIXTURE_FILTER")) {
        GTEST_FLAG_SET(filter, filter);
    }
    const int result = RUN_ALL_TESTS();
    const std::string then = std::getenv("FIXTURE_THEN") ? std::getenv("FIXTURE_THEN") : "";
    if (then == "fail") {
        return 1;
    }
    if (then == "report") {
        // As a report from a thread that another one's exit cut short.
        std::fprintf(stderr,
                     "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 "
                     "(made up by the fixture)\n");
    }
    if (then == "skip-code") {
        return LUMO_TEST_SKIP_CODE;
    }
    return result;
}
