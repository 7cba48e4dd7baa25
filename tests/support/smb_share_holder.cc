// A network share (test_support::SmbShare) in a process of its own, for the
// tests that kill the program holding one. It prints "served FOLDER" (the
// folder the server keeps the share's files in) on standard output and keeps
// the share until standard input ends or it is killed; where there is no
// share it prints "missing REASON" or "failed REASON" and ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/smb_share.h"

int main() {
    test_support::SmbShare share;
    if (!share.missing().empty() || !share.failed().empty()) {
        std::printf("%s %s\n", share.missing().empty() ? "failed" : "missing",
                    (share.missing() + share.failed()).c_str());
        return 1;
    }
    std::printf("served %s\n", share.served().c_str());
    std::fflush(stdout);
    char buffer[64];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR)) {
            return 0;
        }
    }
}
