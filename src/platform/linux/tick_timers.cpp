/*
 * Drives a TimerGrid from one single-shot precise QTimer. start() records a timer and re-arms the
 * wake; tick() fires each due timer that is still current, runs afterTick once, then re-arms for
 * the next grid tick. stop() leaves the wake armed, so that wake finds nothing due and only
 * re-arms or stops.
 */
#include "platform/linux/tick_timers.h"

#include <time.h>

#include <algorithm>

namespace zin::linux {

std::int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TickTimers::TickTimers(std::function<void(const void*)> fire, std::function<void()> afterTick)
    : fire_(std::move(fire)), afterTick_(std::move(afterTick)) {
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&wake_, &QTimer::timeout, [this] { tick(); });
}

void TickTimers::start(const void* key, int intervalMs) {
  grid_.start(key, intervalMs, monotonicNs());
  arm();
}

void TickTimers::stop(const void* key) {
  grid_.stop(key);
}

void TickTimers::arm() {
  const std::optional<std::int64_t> next = grid_.nextTick();
  if (!next) {
    wake_.stop();
    armedTick_.reset();
    return;
  }
  // An armed wake at or before the next tick already covers it, so starting a later timer keeps
  // the earlier wake.
  if (armedTick_ && *armedTick_ <= *next && wake_.isActive()) return;
  constexpr std::int64_t kNsPerMs = 1'000'000;
  // Never early: a wake before the tick would find nothing due and sleep again.
  const std::int64_t waitNs = std::max<std::int64_t>(0, *next - monotonicNs());
  // Rounds up to whole milliseconds: a 15.2 ms wait becomes 16 ms.
  wake_.start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
  armedTick_ = next;
}

void TickTimers::tick() {
  armedTick_.reset();
  for (const TimerGrid::Due& due : grid_.takeDue(TimerGrid::tickAtOrBefore(monotonicNs()))) {
    // A handler fired before this one may have stopped or restarted it.
    if (grid_.current(due)) fire_(due.key);
  }
  afterTick_();
  arm();
}

}  // namespace zin::linux
