// The one way the program's own waits are stopped: an owner sets the flag,
// and every step that looks at it, and every wait on it, ends.
//
// Long work looks at IsCancelled() between its steps; a transfer's pump
// looks at it between its wait slices; a sleep is WaitFor(), which returns
// as soon as the flag is set. So a stop or a destructor that sets the flag
// and then joins returns within a wait slice, never after the whole sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QuickKit {

// Set once, never reset. Any thread may set it, look at it or wait on it,
// any number of times.
class CancelFlag {
 public:
  CancelFlag() = default;
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  // Sets the flag and wakes every WaitFor.
  void Cancel() {
    m_cancelled.store(true);
    // Taken so that a waiter has either seen the flag or is already
    // waiting when the notice comes.
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_wake.notify_all();
  }

  bool IsCancelled() const { return m_cancelled.load(); }

  // Sleeps up to `limit`, ending as soon as the flag is set; whether it is
  // set.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, limit, [this] { return m_cancelled.load(); });
  }

 private:
  std::atomic<bool> m_cancelled{false};
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_wake;
};

}  // namespace QuickKit
