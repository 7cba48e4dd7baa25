// How a network share that keeps Windows' sharing rules answers a rename,
// stood in for on the local disk: this test program defines rename() and
// renameat2() in place of the C library's, so that the code it links and the
// libraries it loads call them. Without a rule set, they are the C library's.
//
// Thread-safe.
#pragma once

namespace record_test {

enum class RenameRule {
    kPlain,
    // Refused (EBUSY) while this process has the source or the target open,
    // as such a share refuses it.
    kRefusedWhileOpen,
    // Refused always, as when another computer holds the target open;
    // renames that must not replace are unknown (EINVAL), as through a
    // share's client.
    kRefused,
    // The target removed first where nothing holds it, then refused: a share
    // client that removes the target before it renames, which the server
    // then refuses.
    kTargetRemovedThenRefused,
    // Renames that must not replace are unknown (EINVAL), as through a
    // share's client; other renames as they are.
    kNoReplaceUnknown,
    // As kNoReplaceUnknown, and the process is killed (SIGKILL) at its
    // at-th other rename, before it is done.
    kKilledAtRename,
    // The same once that rename is done.
    kKilledAfterRename,
};

// The rule for renames while it lives.
class ScopedRenameRule {
public:
    explicit ScopedRenameRule(RenameRule rule, int at = 1);
    ~ScopedRenameRule();
    // The renames refused since it was made.
    int refused() const;
    ScopedRenameRule(const ScopedRenameRule&) = delete;
    ScopedRenameRule& operator=(const ScopedRenameRule&) = delete;
};

}  // namespace record_test
