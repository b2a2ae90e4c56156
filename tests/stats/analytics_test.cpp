// The analytics client's rules that need no collector, and its drain with
// the collector out of reach. Both ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/internet_errors.h"
#include "process_flags.h"
#include "stats/google_analytics_stat.h"
#include "stats/usage_statistics.h"
#include "test_server.h"

namespace QuickKit {
namespace {

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(EscapeEventField, EscapesUnsafeCharactersAndUtf8ButNotPercent) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a"},
      {" ", "%20"},  // one character is escaped like any other text
      {"AcceptEULA", "AcceptEULA"},
      {"ExternalLink:abc-def", "ExternalLink:abc-def"},
      {"a b&c=d#e?f/g", "a%20b%26c=d%23e%3Ff%2Fg"},
      {"<\"{|}\\^[]`>", "%3C%22%7B%7C%7D%5C%5E%5B%5D%60%3E"},
      {"100%", "100%"},
      {"Checked:true", "Checked:true"},
      {"~!*'();,+$@.-_", "~!*'();,+$@.-_"},
      {"\t\x7f", "%09%7F"},
      {"\xc3\xa4", "%C3%A4"},                // U+00E4
      {"\xe2\x82\xac", "%E2%82%AC"},         // U+20AC
      {"\xf0\x9f\x98\x80", "%F0%9F%98%80"},  // U+1F600
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(EscapeEventField(text), escaped) << text;
  }
}

TEST(ElapsedTicks, CountsAcrossTheWrapWithOneLess) {
  EXPECT_EQ(ElapsedTicks(1000, 400), 600u);
  EXPECT_EQ(ElapsedTicks(5, 5), 0u);
  // The counter wrapped: 0xFFFFFFF0 to 0x10 is 0x20 ticks, counted as 0x1F.
  EXPECT_EQ(ElapsedTicks(0x10u, 0xFFFFFFF0u), 0x1Fu);
  EXPECT_EQ(ElapsedTicks(0u, 0xFFFFFFFFu), 0u);
}

TEST(CGoogleAnalyticsStat, EventNeedsCategoryAndActionAndSessionNeedsAnOpenSession) {
  CGoogleAnalyticsStat stat(nullptr);
  EXPECT_EQ(stat.SendEvent(std::nullopt, "a"), E_INVALIDARG);
  EXPECT_EQ(stat.SendEvent("a", std::nullopt, "l"), E_INVALIDARG);
  EXPECT_EQ(stat.SendEvent("a", "b"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(stat.BaseQuery(), "collect?v=1");
  EXPECT_EQ(stat.SetApplicationInfo(""), S_OK);
  EXPECT_EQ(stat.BaseQuery(), "collect?v=1&ds=app&an=BrightSetupWindows&aid=VUV");
}

TEST(CGoogleAnalyticsDelayedStat, RetryWaitDoublesFromOneSecondToAMinuteAndSuccessResetsIt) {
  using Stat = CGoogleAnalyticsDelayedStat;
  const HRESULT failed = HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT);
  std::uint32_t wait = 0;
  std::vector<std::uint32_t> waits;
  for (int i = 0; i < 9; ++i) {
    wait = Stat::NextWait(failed, wait);
    waits.push_back(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000,
                                               60000}));
  EXPECT_EQ(Stat::NextWait(S_OK, 60000), Stat::kPollMs);
  EXPECT_EQ(Stat::NextWait(failed, 0), 1000u);
  // A used-up budget is no network failure: the sender keeps polling.
  EXPECT_EQ(Stat::NextWait(kHitBudgetExhausted, 0), Stat::kPollMs);
}

using Clock = std::chrono::steady_clock;

// One try of the sender may bring more than one connection. Windows'
// WinINet, when a connection closes before any answer to a POST, opens a
// new one and sends the request once more (the system's documented
// behaviour, not the program's), so a try there is up to two connections.
// libcurl sends once.
#ifdef _WIN32
constexpr std::size_t kConnectionsPerTry = 2;
#else
constexpr std::size_t kConnectionsPerTry = 1;
#endif

// The connections that came at `from` or later, grouped into tries: the
// connections of one try come together, tries at least a second apart.
std::vector<std::size_t> TriesSince(const std::vector<Clock::time_point>& times,
                                    Clock::time_point from) {
  std::vector<std::size_t> tries;
  Clock::time_point last{};
  for (const Clock::time_point at : times) {
    if (at < from) continue;
    if (tries.empty() || at - last > std::chrono::milliseconds(500)) tries.push_back(0);
    ++tries.back();
    last = at;
  }
  return tries;
}

// A collector that is down (it accepts and closes every connection) gets
// a few tries a minute, not one every 100 ms: after 1, 2, 4, 8 s... And
// the drain at exit does not sleep through the wait: it tries at once,
// then after 1, 2 and 4 s, and still returns at its end.
TEST(UsageStatistics, ADeadCollectorGetsAtMostSixTriesIn30Seconds) {
  using namespace std::chrono_literals;
  auto dead = test::StartClosingListener();
  ASSERT_NE(dead, nullptr);
  const ScopedProcessFlags flags{&StatisticsEnabled};
  StatisticsEnabled = true;
  SetEnv("NORVANE_COLLECTOR_URL", "https://127.0.0.1:" + std::to_string(dead->Port()) + "/");
  auto statistics = std::make_unique<UsageStatistics>();
  const Clock::time_point begin = Clock::now();
  statistics->StartSession("CLIENT");
  statistics->ReportClick("Click");
  std::this_thread::sleep_for(30s);
  const std::vector<Clock::time_point> times = dead->AcceptTimes();
  const std::vector<std::size_t> tries = TriesSince(times, begin);
  std::cout << "[ figure   ] a dead collector in 30 s: " << times.size() << " connections, "
            << tries.size() << " tries\n";
  // Tries at 0, 1, 3, 7 and 15 s (the next at 31 s).
  EXPECT_LE(tries.size(), 6u);
  EXPECT_GE(tries.size(), 4u);
  for (const std::size_t connections : tries) EXPECT_LE(connections, kConnectionsPerTry);
  EXPECT_LE(times.size(), 6 * kConnectionsPerTry);
  // Nothing was lost on the way: both hits still wait.
  EXPECT_EQ(statistics->Client().QueueSize(), 2u);

  const Clock::time_point drain = Clock::now();
  statistics.reset();
  const auto took = Clock::now() - drain;
  EXPECT_LE(took, 10500ms);
  const std::vector<Clock::time_point> all = dead->AcceptTimes();
  const std::vector<std::size_t> drainTries = TriesSince(all, drain);
  std::cout << "[ figure   ] tries during the 10 s drain: " << drainTries.size() << "\n";
  // Woken at once (the sender's own next try was a second away), then 1,
  // 3 and 7 s on (later on a slow machine, where a try itself takes a
  // while); without the wake and the fresh first wait there would be one
  // try at most.
  ASSERT_FALSE(drainTries.empty());
  EXPECT_GE(drainTries.size(), 2u);
  EXPECT_LE(drainTries.size(), 4u);
  const auto first = std::find_if(all.begin(), all.end(), [&](auto at) { return at >= drain; });
  ASSERT_NE(first, all.end());
  EXPECT_LT(*first - drain, 500ms);
  SetEnv("NORVANE_COLLECTOR_URL", "");
}

// Destroying the client keeps its 10 s drain and then returns, whatever
// the collector does: a hit still on its way to a collector that accepts
// and never answers is cancelled rather than waited for (its connect
// time-out alone is a minute). The queued hits are dropped.
TEST(UsageStatistics, DestructionReturnsAfterTheDrainEvenWithAHitOnItsWay) {
  using namespace std::chrono_literals;
  auto silent = test::StartSilentListener();
  ASSERT_NE(silent, nullptr);
  const std::pair<const char*, std::uint16_t> collectors[] = {
      {"collector unreachable", test::UnusedPort()},
      {"collector accepts and never answers", silent->Port()},
  };
  const ScopedProcessFlags flags{&StatisticsEnabled};
  StatisticsEnabled = true;
  for (const auto& [what, port] : collectors) {
    SCOPED_TRACE(what);
    ASSERT_NE(port, 0);
    SetEnv("NORVANE_COLLECTOR_URL", "https://127.0.0.1:" + std::to_string(port) + "/");
    auto statistics = std::make_unique<UsageStatistics>();
    statistics->StartSession("CLIENT");
    for (int i = 0; i < 20; ++i) statistics->ReportClick("Click" + std::to_string(i));
    // Nothing can leave: every hit stays queued.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(statistics->Client().QueueSize(), 21u);
    const auto start = std::chrono::steady_clock::now();
    statistics.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 9900ms);
    EXPECT_LE(took, 10500ms);
    std::cout << "[ figure   ] " << what << ": destruction took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  }
  // The second collector really held a hit on its way.
  EXPECT_GE(silent->Accepted(), 1);
  SetEnv("NORVANE_COLLECTOR_URL", "");
}

}  // namespace
}  // namespace QuickKit
