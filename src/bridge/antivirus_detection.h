// The antivirus detection of this run of the program, which reports what
// it finds to the usage statistics. The controller owns it, beside the
// statistics, and ends it before them; the script object starts it when the
// user first accepts the licence.
//
// Made, started and destroyed on the user-interface thread; the detection
// itself runs on the detector's thread.
#pragma once

#include <memory>

#include "inspect/antivirus.h"
#include "stats/usage_statistics.h"

namespace bright_setup {

class AntivirusDetection {
 public:
  // statistics must outlive this object.
  explicit AntivirusDetection(QuickKit::UsageStatistics& statistics) : m_statistics(statistics) {}
  // Stop.
  ~AntivirusDetection() { Stop(); }
  AntivirusDetection(const AntivirusDetection&) = delete;
  AntivirusDetection& operator=(const AntivirusDetection&) = delete;

  // Starts a detection; one still running is asked to stop and is waited
  // for first.
  void Start();
  // Asks a detection still running to stop and waits for its thread.
  void Stop();

 private:
  QuickKit::UsageStatistics& m_statistics;
  std::unique_ptr<QuickKit::AntivirusDetectorThread> m_detector;
};

}  // namespace bright_setup
