// Notifications for the page, in order. Run at once while a page that has
// finished loading is shown; held from the start of a load (or the death
// of the page's process) until the next load has finished, then released
// in order. The main window holds one for both ports (its own record of a
// call); PageScriptQueue is the same rules over script texts.
// User-interface thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace UiDeck {

template <typename Script>
class BasicPageScriptQueue {
 public:
  // More than this many held scripts means no page is coming; later ones
  // are refused rather than kept without end.
  static constexpr std::size_t kMaxHeld = 4096;

  enum class Admission { kRunNow, kHeld, kRefused };

  Admission Submit(const Script& script) {
    if (m_loaded) return Admission::kRunNow;
    if (m_held.size() >= kMaxHeld) return Admission::kRefused;
    m_held.push_back(script);
    return Admission::kHeld;
  }

  // A page has finished loading: the held scripts, oldest first; scripts
  // submitted from now on run at once.
  std::vector<Script> PageLoaded() {
    m_loaded = true;
    return std::exchange(m_held, {});
  }

  // A new load has started or the page's process has died.
  void PageGone() { m_loaded = false; }

  bool Loaded() const { return m_loaded; }
  std::size_t Held() const { return m_held.size(); }

 private:
  bool m_loaded = false;
  std::vector<Script> m_held;
};

using PageScriptQueue = BasicPageScriptQueue<std::string>;

}  // namespace UiDeck
