/*
 * Keeps each timer's interval, due time and generation under its key. nextTick rounds the earliest
 * due time up to the grid, and takeDue collects the timers due by a tick and reschedules them from
 * that tick.
 */
#include "platform/linux/timer_grid.h"

#include <algorithm>

namespace zin::linux {

std::int64_t TimerGrid::tickAtOrAfter(std::int64_t ns) {
  const std::int64_t before = tickAtOrBefore(ns);
  // With kTickNs 15'625'000, ns 20'000'000 gives 15'625'000 before and 31'250'000 after.
  return before == ns ? ns : before + kTickNs;
}

std::int64_t TimerGrid::tickAtOrBefore(std::int64_t ns) {
  std::int64_t ticks = ns / kTickNs;
  // Division truncates toward zero, so ns -1 would give tick 0; the decrement makes it
  // -15'625'000.
  if (ns % kTickNs < 0) --ticks;
  return ticks * kTickNs;
}

void TimerGrid::start(const void* key, int intervalMs, std::int64_t nowNs) {
  // A zero or negative interval counts as 1 ms, and each start takes a new generation, so a Due
  // from an earlier run is no longer current.
  const std::int64_t interval = std::max<std::int64_t>(intervalMs, 1) * 1'000'000;
  timers_[key] = {interval, nowNs + interval, nextGeneration_++};
}

void TimerGrid::stop(const void* key) {
  timers_.erase(key);
}

std::optional<std::int64_t> TimerGrid::nextTick() const {
  if (timers_.empty()) return std::nullopt;
  std::int64_t earliest = timers_.begin()->second.due;
  for (const auto& [key, state] : timers_) earliest = std::min(earliest, state.due);
  return tickAtOrAfter(earliest);
}

std::vector<TimerGrid::Due> TimerGrid::takeDue(std::int64_t tickNs) {
  std::vector<std::pair<const State*, const void*>> due;
  for (const auto& [key, state] : timers_) {
    if (state.due <= tickNs) due.emplace_back(&state, key);
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a.first->due != b.first->due ? a.first->due < b.first->due
                                        : a.first->generation < b.first->generation;
  });
  std::vector<Due> result;
  result.reserve(due.size());
  for (const auto& [state, key] : due) result.push_back({key, state->generation});
  for (const Due& d : result) {
    State& state = timers_[d.key];
    // A 10 ms timer taken at tick 15'625'000 is next due at 25'625'000, which rounds up to tick
    // 31'250'000: it fires every tick.
    state.due = tickNs + state.interval;
  }
  return result;
}

bool TimerGrid::current(const Due& due) const {
  auto it = timers_.find(due.key);
  return it != timers_.end() && it->second.generation == due.generation;
}

}  // namespace zin::linux
