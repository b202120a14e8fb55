/*
 * Keeps the earliest errors in a heap of limited size, ordered by line, column and arrival. add()
 * asks admits() first, which may drop the latest error to make room, and then calls keep() to fill
 * the place. sorted() moves the errors out, so it belongs after the last add().
 */
#include "authoring/sound/TomlErrors.h"

#include <algorithm>
#include <tuple>

namespace orvel {

namespace {
template <class Kept>
bool later(const Kept& a, const Kept& b) {
    return a.order < b.order;
}
}  // namespace

bool TomlErrors::Order::operator<(const Order& o) const {
    return std::tie(line, column, count) < std::tie(o.line, o.column, o.count);
}

bool TomlErrors::admits(const Order& order) {
    if (kept_.size() < SourceErrors::kMaxErrors) return true;
    if (!(order < kept_.front().order)) return false;
    std::pop_heap(kept_.begin(), kept_.end(), later<Kept>);
    kept_.pop_back();
    return true;
}

void TomlErrors::keep(const Order& order, std::string text) {
    kept_.push_back({order, {path_, static_cast<int>(order.line), static_cast<int>(order.column), std::move(text)}});
    std::push_heap(kept_.begin(), kept_.end(), later<Kept>);
}

std::vector<SourceError> TomlErrors::sorted() {
    std::sort(kept_.begin(), kept_.end(), later<Kept>);
    std::vector<SourceError> out;
    for (Kept& k : kept_) out.push_back(std::move(k.error));
    return out;
}

}  // namespace orvel
