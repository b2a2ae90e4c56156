/*
 * Checks that MessageProcessor passes install messages to its handler only after SetHandler, and
 * only when the run they carry matches CurrentRun; RecordingEvents logs each callback as text, so
 * order and values are compared as one vector.
 */
#include "webhost/message_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiDeck {
namespace {

class RecordingEvents : public bright_setup::IInstallEvents {
 public:
  // Returned by CurrentRun; while it is 0, even messages tagged with run 0 reach no callback.
  std::uint32_t run = 0;
  std::vector<std::string> log;

  std::uint32_t CurrentRun() const override { return run; }
  void OnInstallPercent(std::int32_t percent) override {
    log.push_back("percent " + std::to_string(percent));
  }
  void OnInstallFinished(std::uint32_t ended) override {
    log.push_back("finished " + std::to_string(ended));
  }
  void OnInstallStatus(std::uint32_t changed) override {
    log.push_back("status " + std::to_string(changed));
  }
  void ResumeAfterReboot() override { log.push_back("resume"); }
};

TEST(MessageProcessor, OnlyTheCurrentRunsPostsAndTheFourStatusesAct) {
  RecordingEvents events;
  MessageProcessor processor;
  // Before the script object is known, and before the first run, nothing.
  processor.ProcessMessage(kInstallFinished, 0);
  processor.SetHandler(&events);
  processor.ProcessMessage(kInstallFinished, 0);
  // ProgressValue packs the run with the percent, so progress is filtered by run like the other
  // messages.
  processor.ProcessMessage(kInstallProgress, ProgressValue(0, 5));
  processor.ProcessMessage(kInstallStatusChanged, 0);
  EXPECT_TRUE(events.log.empty());

  events.run = 2;
  processor.ProcessMessage(kInstallProgress, ProgressValue(2, 10));
  processor.ProcessMessage(kInstallProgress, ProgressValue(1, 90));  // the run before
  processor.ProcessMessage(kInstallStatusChanged, 1);                // the run before
  processor.ProcessMessage(kInstallStatusChanged, 2);
  processor.ProcessMessage(kInstallProgress, ProgressValue(2, 100));
  processor.ProcessMessage(kInstallFinished, 1);  // the run before
  // A status outside the four handled ones leaves the log untouched.
  processor.ProcessMessage(static_cast<InstallStatus>(7), 0);
  processor.ProcessMessage(kInstallFinished, 2);
  // Resume carries run 0 while run is 2, yet still reaches the handler.
  processor.ProcessMessage(kInstallResume, 0);
  EXPECT_EQ(events.log, (std::vector<std::string>{"percent 10", "status 2", "percent 100",
                                                  "finished 2", "resume"}));
}

}  // namespace
}  // namespace UiDeck
