// Timers on the Windows system tick. Windows fires a window timer at the first tick of its
// 15.625 ms clock at or after the timer is due, so a 10 ms timer fires 64 times a second;
// flies walk, idle and freeze at that pace, and ours must not run half again as fast.
// Platform-free: the back-end feeds it monotonic nanoseconds and fires what it returns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zin::linux {

class TimerGrid {
 public:
  static constexpr std::int64_t kTickNs = 15'625'000;

  // The grid ticks on either side of a moment.
  static std::int64_t tickAtOrAfter(std::int64_t ns);
  static std::int64_t tickAtOrBefore(std::int64_t ns);

  // (Re)starts a timer: it is due `intervalMs` after `nowNs`.
  void start(const void* key, int intervalMs, std::int64_t nowNs);
  void stop(const void* key);
  bool running(const void* key) const { return timers_.count(key) != 0; }

  // The grid tick at which the next timer fires; nothing while no timer runs.
  std::optional<std::int64_t> nextTick() const;

  struct Due {
    const void* key;
    std::uint64_t generation;
  };
  // The timers due at grid tick `tickNs`, earliest due first (then in start order). Each is
  // rescheduled a full interval after that tick, as Windows does when it posts WM_TIMER: a
  // late tick fires a timer once, never in a burst to catch up.
  std::vector<Due> takeDue(std::int64_t tickNs);
  // Whether a timer taken by takeDue is still the same run (neither stopped nor restarted
  // by a handler fired before it).
  bool current(const Due& due) const;

 private:
  struct State {
    std::int64_t interval;
    std::int64_t due;
    std::uint64_t generation;
  };
  std::map<const void*, State> timers_;
  std::uint64_t nextGeneration_ = 1;
};

}  // namespace zin::linux
