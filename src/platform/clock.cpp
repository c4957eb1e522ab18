// The system clock and the process-wide clock in force.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace vl40::platform {

uint64_t SystemClock::TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SystemClock::SleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept remainder back into req, so a signal (EINTR) resumes the sleep
  // with only the time left; any other error ends the wait.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

namespace {
SystemClock g_system_clock;
std::atomic<Clock*> g_clock{&g_system_clock};
}  // namespace

Clock& GetClock() { return *g_clock.load(std::memory_order_acquire); }

Clock* SetClock(Clock* clock) {
  // Null becomes the system clock, so g_clock never holds null and GetClock dereferences without a
  // check.
  return g_clock.exchange(clock != nullptr ? clock : &g_system_clock, std::memory_order_acq_rel);
}

}  // namespace vl40::platform
