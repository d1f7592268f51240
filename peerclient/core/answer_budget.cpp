#include "peerclient/core/answer_budget.h"

#include <algorithm>

namespace tarnlink {

namespace {
// Unsigned: a start after now (a clock that went back) counts as ended too.
bool windowEnded(uint32_t now, uint32_t start) { return now - start >= AnswerBudget::kWindowMs; }
}  // namespace

bool AnswerBudget::take(const UserKey& user, uint32_t answers, uint32_t now) {
    if (uses_.size() >= pruneAt_) prune(now);
    auto [it, added] = uses_.try_emplace(user, Use{now, 0});
    Use& use = it->second;
    if (!added && windowEnded(now, use.windowStart)) use = Use{now, 0};
    if (answers > kAnswersPerWindow - use.answers) return false;
    use.answers += answers;
    return true;
}

void AnswerBudget::prune(uint32_t now) {
    std::erase_if(uses_, [now](const auto& entry) { return windowEnded(now, entry.second.windowStart); });
    pruneAt_ = std::max<size_t>(64, 2 * uses_.size());
}

}  // namespace tarnlink
