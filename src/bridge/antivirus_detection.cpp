/*
 * Runs one antivirus detector at a time on its own thread and sends each report it makes straight
 * to the usage statistics; Start replaces an earlier detector after asking it to stop.
 */
#include "bridge/antivirus_detection.h"

namespace bright_setup {

void AntivirusDetection::Start() {
  if (m_detector != nullptr) m_detector->RequestStop();
  QuickKit::UsageStatistics* statistics = &m_statistics;
  // The lambda holds only the statistics, so the detector never reaches back into this object;
  // assigning here destroys the earlier detector that was asked to stop just above.
  m_detector = std::make_unique<QuickKit::AntivirusDetectorThread>(
      [statistics](const QuickKit::AntivirusReport& report) {
        statistics->ReportAntivirus(report.brandName, report.description, report.enabled,
                                    report.upToDate);
      });
  m_detector->Start();
}

void AntivirusDetection::Stop() {
  if (m_detector != nullptr) m_detector->RequestStop();
  m_detector.reset();
}

}  // namespace bright_setup
