/*
 * Shares one limit on mapped pages among the messages being gathered, all under the budget's
 * mutex. Take grants pages while they fit; otherwise MakeWay marks slower messages as ending and
 * Take waits for Give to bring pages back. A marked message learns of it from Arrived, Check or
 * its own Take, and its mark goes with its last pages.
 */
#include "netsdk/wire/message_budget.h"

#include <chrono>

#include "netsdk/olvnetsdk.h"
#include "platform/base/clock.h"

namespace NETSDK {

// Never deleted, so accounts still in use while the process exits keep a valid budget.
CMessageBudget& CMessageBudget::Process() {
    static CMessageBudget* const budget = new CMessageBudget(kProcessLimit);
    return *budget;
}

void CMessageBudget::SetLimit(size_t bytes) {
    std::lock_guard hold(mutex_);
    limit_ = bytes;
}

size_t CMessageBudget::held() const {
    std::lock_guard hold(mutex_);
    return held_;
}

// Called with the mutex held. Pages of messages already marked count first, so a repeated call
// from Take does not end more messages than needed. With a lack of 10, 4 already coming and slower
// messages holding 3 and 5, the sum of 12 suffices and both are marked; with a lack of 7, one may
// be enough.
bool CMessageBudget::MakeWay(const CMessageAccount& requester, size_t lack, uint32_t now_ms) {
    const uint64_t rate = requester.pace_.Rate(now_ms);
    size_t coming = 0;
    size_t slower = 0;
    for (const CMessageAccount* account = first_; account; account = account->next_) {
        if (account->ending_) {
            coming += account->held_;
        } else if (IsSlower(*account, requester, rate, now_ms)) {
            slower += account->held_;
        }
    }
    if (coming + slower < lack) {
        return false;  // no message is ended for nothing
    }
    while (coming < lack) {
        // One is left while the lack is not covered: the slower hold it.
        CMessageAccount* slowest = Slowest(requester, rate, now_ms);
        slowest->ending_ = true;
        coming += slowest->held_;
    }
    changed_.notify_all();  // a marked message that waits gives up
    return true;
}

bool CMessageBudget::IsSlower(const CMessageAccount& account, const CMessageAccount& requester,
                              uint64_t rate, uint32_t now_ms) {
    // The strict comparison keeps messages of equal pace from ending each other, and a complete
    // one is left to be delivered.
    return &account != &requester && !account.ending_ && !account.complete_ &&
           account.pace_.Rate(now_ms) < rate;
}

CMessageAccount* CMessageBudget::Slowest(const CMessageAccount& requester, uint64_t rate,
                                         uint32_t now_ms) {
    CMessageAccount* slowest = nullptr;
    uint64_t slowest_rate = rate;
    for (CMessageAccount* account = first_; account; account = account->next_) {
        // Comparing with the lowest rate found so far leaves the minimum at the end; on a tie the
        // first in the list stays.
        if (IsSlower(*account, requester, slowest_rate, now_ms)) {
            slowest = account;
            slowest_rate = account->pace_.Rate(now_ms);
        }
    }
    return slowest;
}

void CMessageBudget::Link(CMessageAccount* account) {
    account->previous_ = nullptr;
    account->next_ = first_;
    if (first_) {
        first_->previous_ = account;
    }
    first_ = account;
}

void CMessageBudget::Unlink(CMessageAccount* account) {
    (account->previous_ ? account->previous_->next_ : first_) = account->next_;
    if (account->next_) {
        account->next_->previous_ = account->previous_;
    }
    account->previous_ = nullptr;
    account->next_ = nullptr;
}

// Leaves ending_ alone: only Give clears it.
void CMessageAccount::Begin() {
    std::lock_guard hold(budget_.mutex_);
    pace_.Begin(platform::TickCount32());
    complete_ = false;
}

bool CMessageAccount::Arrived(uint32_t bytes, bool complete) {
    std::lock_guard hold(budget_.mutex_);
    pace_.Arrived(bytes);
    complete_ = complete;
    return !ending_;
}

int CMessageAccount::Check(uint32_t window_ms, uint64_t least) {
    std::lock_guard hold(budget_.mutex_);
    if (ending_) {
        return NETERR_NO_MEMORY;
    }
    // Pace matters only while pages are held and bytes are still due.
    if (held_ == 0 || complete_) {
        return 0;
    }
    return pace_.KeepsUp(platform::TickCount32(), window_ms, least) ? 0 : NETERR_TIMEOUT;
}

bool CMessageAccount::Take(size_t bytes) {
    std::unique_lock hold(budget_.mutex_);
    // Fixed once before the loop, so repeated wake-ups do not lengthen the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CMessageBudget::kMakeWayMs);
    // A message that would pass the limit alone makes no way.
    while (!ending_ && held_ + bytes <= budget_.limit_) {
        if (budget_.held_ + bytes <= budget_.limit_) {
            // Must come before held_ grows: the list holds just the accounts with pages.
            if (held_ == 0) {
                budget_.Link(this);
            }
            held_ += bytes;
            budget_.held_ += bytes;
            return true;
        }
        // With a limit of 100, 90 held and 20 asked for, the lack is 10.
        const size_t lack = budget_.held_ + bytes - budget_.limit_;
        if (!budget_.MakeWay(*this, lack, platform::TickCount32()) ||
            budget_.changed_.wait_until(hold, deadline) == std::cv_status::timeout) {
            return false;
        }
    }
    return false;
}

void CMessageAccount::Give(size_t bytes) {
    std::lock_guard hold(budget_.mutex_);
    held_ -= bytes;
    budget_.held_ -= bytes;
    // A growing buffer takes its new pages before it gives the old ones back, so the count does
    // not touch 0 in between and the mark survives.
    if (held_ == 0) {
        budget_.Unlink(this);
        ending_ = false;
    }
    budget_.changed_.notify_all();
}

}  // namespace NETSDK
