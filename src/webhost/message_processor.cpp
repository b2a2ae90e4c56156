/*
 * Turns each custom message's status and value into one call on the install-events handler,
 * dropping progress, finish and status posts whose run is not the handler's current run. Resume
 * posts are never filtered. With no handler set, every message is ignored and 0 is returned.
 */
#include "webhost/message_processor.h"

namespace UiDeck {

int MessageProcessor::ProcessMessage(InstallStatus status, std::int32_t value) {
  if (m_handler == nullptr) return 0;
  // Run numbers start at 1: before the first run, no post is current.
  const std::uint32_t current = m_handler->CurrentRun();
  switch (status) {
    case kInstallProgress:
      if (current != 0 && ProgressRun(value) == current) {
        m_handler->OnInstallPercent(ProgressPercent(value));
      }
      break;
    case kInstallFinished:
      // Finish and status posts carry the run number itself as value, so a post left over from an
      // earlier run fails this comparison and is dropped.
      if (current != 0 && static_cast<std::uint32_t>(value) == current) {
        m_handler->OnInstallFinished(static_cast<std::uint32_t>(value));
      }
      break;
    case kInstallStatusChanged:
      if (current != 0 && static_cast<std::uint32_t>(value) == current) {
        m_handler->OnInstallStatus(static_cast<std::uint32_t>(value));
      }
      break;
    case kInstallResume:
      m_handler->ResumeAfterReboot();
      break;
    default:
      break;  // not ours
  }
  return 0;
}

std::function<void(InstallStatus, std::int32_t)> CustomMessageHandlerFor(
    ICustomMessageProcessor* processor) {
  if (processor == nullptr) return nullptr;
  return [processor](InstallStatus status, std::int32_t value) {
    processor->ProcessMessage(status, value);
  };
}

}  // namespace UiDeck
