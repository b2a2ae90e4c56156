#include "install/download_rate.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bright_setup {
namespace {

using std::chrono::milliseconds;

class DownloadRateTest : public testing::Test {
 protected:
  // Feeds a sample `ms` after the start.
  void At(int ms, std::uint64_t bytes) { m_rate.Sample(bytes, m_start + milliseconds(ms)); }

  DownloadRate m_rate;
  DownloadRate::Clock::time_point m_start = DownloadRate::Clock::now();
};

// Unknown until a whole window has passed; then the bytes of that window
// over its length, not counting what was there at the first sample (a
// resumed partial file).
TEST_F(DownloadRateTest, UnknownUntilAWholeWindowThenMeasuredFromTheFirstSample) {
  At(0, 50'000'000);  // the partial file of an earlier try
  EXPECT_FALSE(m_rate.BytesPerSecond());
  At(500, 50'500'000);
  EXPECT_FALSE(m_rate.BytesPerSecond());
  At(1000, 51'000'000);
  ASSERT_TRUE(m_rate.BytesPerSecond());
  EXPECT_DOUBLE_EQ(*m_rate.BytesPerSecond(), 1'000'000.0);
}

// A change of speed moves the figure smoothly: part of the way after one
// window, nearly all of it after many, and never past the new speed.
TEST_F(DownloadRateTest, AChangeOfSpeedIsFollowedSmoothly) {
  std::uint64_t bytes = 0;
  At(0, bytes);
  for (int second = 1; second <= 10; ++second) At(second * 1000, bytes += 1'000'000);
  EXPECT_NEAR(*m_rate.BytesPerSecond(), 1'000'000.0, 1.0);
  At(11'000, bytes += 100'000);  // the line slows to a tenth
  const double afterOne = *m_rate.BytesPerSecond();
  EXPECT_LT(afterOne, 1'000'000.0);
  EXPECT_GT(afterOne, 500'000.0);
  for (int second = 12; second <= 70; ++second) At(second * 1000, bytes += 100'000);
  EXPECT_NEAR(*m_rate.BytesPerSecond(), 100'000.0, 100.0);
  EXPECT_GE(*m_rate.BytesPerSecond(), 100'000.0);
}

// A download that starts over (fewer bytes than before) or a Reset knows
// nothing again until a new whole window.
TEST_F(DownloadRateTest, StartingOverForgetsTheRate) {
  At(0, 0);
  At(1000, 2'000'000);
  ASSERT_TRUE(m_rate.BytesPerSecond());
  At(1500, 100);
  EXPECT_FALSE(m_rate.BytesPerSecond());
  At(2500, 1'000'100);
  EXPECT_DOUBLE_EQ(*m_rate.BytesPerSecond(), 1'000'000.0);
  m_rate.Reset();
  EXPECT_FALSE(m_rate.BytesPerSecond());
  At(3000, 5'000'000);
  EXPECT_FALSE(m_rate.BytesPerSecond());
}

}  // namespace
}  // namespace bright_setup
