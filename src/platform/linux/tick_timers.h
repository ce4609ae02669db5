// Timers on the Windows tick (timer_grid) from one Qt timer, armed for the next grid tick at
// which any of them is due.
#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/linux/timer_grid.h"

namespace zin::linux {

// Nanoseconds of the monotonic clock.
std::int64_t monotonicNs();

class TickTimers {
 public:
  // `fire` runs each timer that is due; `afterTick` once all have run.
  TickTimers(std::function<void(const void* key)> fire, std::function<void()> afterTick);

  void start(const void* key, int intervalMs);
  void stop(const void* key);

 private:
  void arm();
  void tick();

  std::function<void(const void*)> fire_;
  std::function<void()> afterTick_;
  TimerGrid grid_;
  QTimer wake_;
  std::optional<std::int64_t> armedTick_;
};

}  // namespace zin::linux
