// The main of test programs that run in a private network namespace.
#include <gtest/gtest.h>

#include "tests/netsdk/private_network.h"

int main(int argc, char** argv) {
    netsdk_test::EnterPrivateNetwork();  // while the process has one thread
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
