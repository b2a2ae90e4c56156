/*
 * Keeps a smoothed bytes-per-second figure. The first sample opens a window; once a window reaches
 * kWindow, its average is folded into the rate and the next window starts at that sample.
 */
#include "install/download_rate.h"

#include <cmath>

namespace bright_setup {

void DownloadRate::Reset() {
  m_started = false;
  m_windowBytes = 0;
  m_lastBytes = 0;
  m_rate.reset();
}

void DownloadRate::Sample(std::uint64_t bytes, Clock::time_point at) {
  if (!m_started || bytes < m_lastBytes || at < m_windowStart) {
    const bool backwards = m_started && bytes < m_lastBytes;
    m_started = true;
    m_windowStart = at;
    m_windowBytes = bytes;
    m_lastBytes = bytes;
    // A first sample, or a clock that seems to go back, keeps the old rate. Only a byte count that
    // shrinks drops it.
    if (backwards) m_rate.reset();
    return;
  }
  m_lastBytes = bytes;
  const auto elapsed = at - m_windowStart;
  if (elapsed < kWindow) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double windowRate = static_cast<double>(bytes - m_windowBytes) / seconds;
  if (!m_rate) {
    m_rate = windowRate;
  } else {
    // An exponential average in time, whatever the windows' lengths.
    const double weight =
        1.0 - std::exp(-seconds / std::chrono::duration<double>(kSmoothing).count());
    m_rate = *m_rate + weight * (windowRate - *m_rate);
  }
  m_windowStart = at;
  m_windowBytes = bytes;
}

}  // namespace bright_setup
