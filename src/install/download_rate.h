// The smoothed rate of one download, from which the installing page tells
// how long is left. Fed by the installer's thread with the bytes done so
// far; read by the same thread when it publishes the run's status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace bright_setup {

class DownloadRate {
 public:
  using Clock = std::chrono::steady_clock;

  // A rate is measured over windows at least this long, so that a burst of
  // buffered chunks does not read as a fast line.
  static constexpr std::chrono::milliseconds kWindow{1000};
  // How quickly older windows fade: a window this long weighs about 63 %.
  static constexpr std::chrono::milliseconds kSmoothing{5000};

  // A new download, or one tried again: nothing is known.
  void Reset();
  // The download has `bytes` in all at `at`. Bytes that go backwards (the
  // download started over) start the measurement again; so does a jump
  // forward before the first byte arrived, such as a resumed partial file,
  // since only the first sample is taken as the start.
  void Sample(std::uint64_t bytes, Clock::time_point at);
  // Bytes per second, smoothed; nullopt until a first whole window.
  std::optional<double> BytesPerSecond() const { return m_rate; }

 private:
  bool m_started = false;
  Clock::time_point m_windowStart;
  std::uint64_t m_windowBytes = 0;
  std::uint64_t m_lastBytes = 0;
  std::optional<double> m_rate;
};

}  // namespace bright_setup
