// The page and window as the page flow and the script object see them,
// recording what they are told, and an installer whose runs the test starts
// and ends. Shared by the page-flow and script-object tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "install/serial_installer.h"
#include "support/push_notificator.h"
#include "support/window_commands.h"

namespace bright_setup {

class RecordingPage : public UiDeck::IPushNotificator, public UiDeck::IWindowCommands {
 public:
  std::vector<std::string> log;

  bool Notify(const std::string& api, const std::string& method, const std::string& text) override {
    log.push_back(api + "." + method + "(\"" + text + "\")");
    return true;
  }
  bool Notify(const std::string& api, const std::string& method, int number) override {
    log.push_back(api + "." + method + "(" + std::to_string(number) + ")");
    return true;
  }
  bool Notify(const std::string& api, const std::string& method) override {
    log.push_back(api + "." + method + "()");
    return true;
  }
  bool Show() override { return Record("Show"); }
  bool Minimize() override { return Record("Minimize"); }
  bool Close() override { return Record("Close"); }

 private:
  bool Record(const std::string& what) {
    log.push_back("window." + what);
    return true;
  }
};

// Runs are started and ended by the test.
class ScriptedInstaller : public IInstaller {
 public:
  std::vector<std::vector<std::int32_t>> starts;
  int stops = 0;
  int resumes = 0;
  bool running = false;
  bool refuse = false;              // no worker can be made: every start gives 0
  std::vector<std::int32_t> saved;  // the run saved before a restart
  std::uint32_t run = 0;
  RunOutcome outcome;
  RunStatus status;  // what GetRunStatus answers

  std::uint32_t StartInstallation(const std::vector<std::int32_t>& products) override {
    starts.push_back(products);
    if (refuse) return 0;
    running = true;
    return ++run;
  }
  std::uint32_t ResumeInstallation() override {
    ++resumes;
    if (refuse) return 0;
    running = true;
    return ++run;
  }
  std::vector<std::int32_t> SavedQueue() const override { return saved; }
  void RequestStop() override { ++stops; }
  bool IsRunning() const override { return running; }
  bool IsInstalled(std::int32_t) const override { return false; }
  std::uint32_t CurrentRun() const override { return run; }
  bool GetOutcome(std::uint32_t number, RunOutcome* out) const override {
    if (running || number != outcome.run) return false;
    *out = outcome;
    return true;
  }
  RunStatus GetRunStatus() const override { return status; }
  void KeepRunForNextLogon() override {}

  void End(std::vector<ProductOutcome> products, bool stopped = false) {
    running = false;
    outcome = {run, std::move(products), stopped, false};
  }
};

}  // namespace bright_setup
