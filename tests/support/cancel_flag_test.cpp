#include "support/cancel_flag.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace QuickKit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CancelFlag, AWaitOnAnUnsetFlagLastsItsTime) {
  CancelFlag flag;
  const auto start = Clock::now();
  EXPECT_FALSE(flag.WaitFor(60ms));
  EXPECT_GE(Clock::now() - start, 60ms);
  EXPECT_FALSE(flag.IsCancelled());
}

// Every waiter, however long its wait, returns well within a second of the
// cancel from another thread; later waits return at once, and a second
// cancel changes nothing.
TEST(CancelFlag, ACancelEndsEveryWaitAtOnceAndStaysSet) {
  CancelFlag flag;
  std::vector<Clock::duration> waited(3);
  std::vector<int> results(3, -1);
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < waited.size(); ++i) {
    waiters.emplace_back([&, i] {
      const auto start = Clock::now();
      results[i] = flag.WaitFor(std::chrono::minutes(5)) ? 1 : 0;
      waited[i] = Clock::now() - start;
    });
  }
  std::this_thread::sleep_for(100ms);
  const auto cancelled = Clock::now();
  flag.Cancel();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_LT(Clock::now() - cancelled, 1s);
  for (std::size_t i = 0; i < waited.size(); ++i) {
    EXPECT_EQ(results[i], 1) << i;
    EXPECT_LT(waited[i], 2s) << i;
  }

  flag.Cancel();
  EXPECT_TRUE(flag.IsCancelled());
  const auto start = Clock::now();
  EXPECT_TRUE(flag.WaitFor(std::chrono::minutes(5)));
  EXPECT_LT(Clock::now() - start, 1s);
}

}  // namespace
}  // namespace QuickKit
