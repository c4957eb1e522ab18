// Monotonic millisecond tick count and sleeping, behind an interface so that tests
// can replace real time with a fake one (retry loops then run without sleeping).
#pragma once

#include <atomic>
#include <cstdint>

namespace vl40::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes backwards. 32-bit callers
  // take the low half, as the system's tick count wraps every 49.7 days.
  virtual uint64_t TickMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
class SystemClock final : public Clock {
 public:
  uint64_t TickMs() override;
  void SleepMs(uint32_t ms) override;
};

// Time that moves only when somebody sleeps or advances it. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint64_t start_ms = 1000) : now_(start_ms) {}
  uint64_t TickMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override {
    now_ += ms;
    sleeps_ += 1;
  }
  void Advance(uint64_t ms) { now_ += ms; }
  uint64_t Sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<uint64_t> now_;
  std::atomic<uint64_t> sleeps_{0};
};

// The clock in force for the process (the system clock unless a test put its own).
Clock& GetClock();
// Replaces the clock in force; returns the previous one. Null restores the system clock.
Clock* SetClock(Clock* clock);

// Puts a clock in force for a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace vl40::platform
