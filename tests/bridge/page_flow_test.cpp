// The page's way through its pages against a scripted installer and a
// recording page and window.
#include "bridge/page_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_tables.h"
#include "page_fakes.h"

namespace bright_setup {
namespace {

using Log = std::vector<std::string>;

class PageFlowTest : public ::testing::Test {
 protected:
  PageFlowTest() {
    flow.Attach(&page, &page);
    flow.SetInstaller(&installer);
  }

  RecordingPage page;
  ScriptedInstaller installer;
  PageFlow flow;
};

TEST_F(PageFlowTest, TheEndOfARunCarriesItsOutcomeAndTryAgainRunsOnlyTheFailed) {
  ASSERT_TRUE(flow.StartRun({kFortress, 2}));
  installer.End({{kFortress, ProductResult::DownloadFailed}, {2, ProductResult::Installed}});
  page.log.clear();
  flow.OnInstallFinished(installer.run);
  EXPECT_EQ(page.log, (Log{"ClientAPI.ChangedAttr(\"installOutcome\")", "ClientAPI.GoToPage(4)"}));
  const std::string outcome = flow.OutcomeDocument();
  EXPECT_NE(outcome.find("\"failed\""), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("\"downloadFailed\""), std::string::npos) << outcome;

  flow.RetryRun();
  ASSERT_EQ(installer.starts.size(), 2u);
  EXPECT_EQ(installer.starts[1], (std::vector<std::int32_t>{kFortress}));
}

TEST_F(PageFlowTest, AStoppedRunSaysSoAndOffersNoRetry) {
  ASSERT_TRUE(flow.StartRun({kFortress, 2}));
  EXPECT_TRUE(flow.StopRun());
  EXPECT_EQ(installer.stops, 1);
  installer.End({{kFortress, ProductResult::Installed}, {2, ProductResult::NotRun}}, true);
  flow.OnInstallFinished(installer.run);
  EXPECT_NE(flow.OutcomeDocument().find("\"stopped\""), std::string::npos);
  flow.RetryRun();
  EXPECT_EQ(installer.starts.size(), 1u);
  // Nothing runs now: no stop is asked.
  EXPECT_FALSE(flow.StopRun());
  EXPECT_EQ(installer.stops, 1);
}

// "Install the rest" after a stop runs what the stopped run left: the
// products it did not reach (also one whose installer the stop cut off) and
// those that failed, in their order; never one that is on the machine.
// After a run that was not stopped it does nothing: that is "Try again".
TEST_F(PageFlowTest, InstallTheRestAfterAStopRunsTheUnreachedAndTheFailed) {
  ASSERT_TRUE(flow.StartRun({kFortress, 2, 3, 4, 0}));
  flow.InstallRest();  // nothing has ended yet
  EXPECT_EQ(installer.starts.size(), 1u);
  EXPECT_TRUE(flow.StopRun());
  installer.End({{kFortress, ProductResult::Installed},
                 {2, ProductResult::DownloadFailed},
                 {3, ProductResult::Skipped},
                 {4, ProductResult::Started},
                 {0, ProductResult::NotRun}},
                true);
  flow.OnInstallFinished(installer.run);
  page.log.clear();
  flow.InstallRest();
  ASSERT_EQ(installer.starts.size(), 2u);
  EXPECT_EQ(installer.starts[1], (std::vector<std::int32_t>{2, 4, 0}));
  EXPECT_EQ(page.log, Log{"ClientAPI.GoToPage(3)"});

  // This run ends without a stop: the rest is Try again's.
  installer.End(
      {{2, ProductResult::Installed}, {4, ProductResult::ExitCode}, {0, ProductResult::Installed}});
  flow.OnInstallFinished(installer.run);
  flow.InstallRest();
  EXPECT_EQ(installer.starts.size(), 2u);
  flow.RetryRun();
  ASSERT_EQ(installer.starts.size(), 3u);
  EXPECT_EQ(installer.starts[2], (std::vector<std::int32_t>{4}));
}

// The system's close during a run (the title bar's X, Alt+F4) is turned
// into the page's question, once the page is up; otherwise, and with no
// run, the window closes as ever.
TEST_F(PageFlowTest, ASystemCloseDuringARunAsksThePageFirst) {
  EXPECT_FALSE(flow.AskToStop());  // no run, no page
  ASSERT_TRUE(flow.StartRun({kFortress}));
  page.log.clear();
  EXPECT_FALSE(flow.AskToStop());  // the page has not said it is ready
  EXPECT_TRUE(page.log.empty());
  flow.WindowIsReady();
  page.log.clear();
  EXPECT_TRUE(flow.AskToStop());
  EXPECT_EQ(page.log, Log{"ClientAPI.ConfirmStop()"});
  EXPECT_EQ(installer.stops, 0);  // the page decides

  // A page loaded again asks only once it is ready again.
  flow.OnPageRestarted();
  EXPECT_FALSE(flow.AskToStop());
  flow.WindowIsReady();
  EXPECT_TRUE(flow.AskToStop());

  installer.End({{kFortress, ProductResult::Installed}});
  flow.OnInstallFinished(installer.run);
  page.log.clear();
  EXPECT_FALSE(flow.AskToStop());
  EXPECT_TRUE(page.log.empty());

  // A saved run waiting for the network is a run too.
  flow.WaitForNetwork({kFortress}, [] {});
  EXPECT_TRUE(flow.AskToStop());
}

// A start the installer cannot make must not leave the page waiting on the
// installing page: it goes to the last page, every product failed to start.
TEST_F(PageFlowTest, AStartThatCannotBeMadeEndsOnTheLastPage) {
  installer.refuse = true;
  EXPECT_FALSE(flow.StartRun({kFortress, kGuard}));
  EXPECT_EQ(page.log, (Log{"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"installOutcome\")",
                           "ClientAPI.GoToPage(4)"}));
  const std::string outcome = flow.OutcomeDocument();
  EXPECT_NE(outcome.find("\"startFailed\""), std::string::npos) << outcome;
  // Try again runs both again.
  installer.refuse = false;
  flow.RetryRun();
  ASSERT_EQ(installer.starts.size(), 2u);
  EXPECT_EQ(installer.starts[1], (std::vector<std::int32_t>{kFortress, kGuard}));
}

// Until the installer is handed over, and while a run goes on, nothing
// starts and the page stays where it is.
TEST_F(PageFlowTest, NoStartWithoutAnInstallerOrDuringARun) {
  PageFlow early;
  early.Attach(&page, &page);
  EXPECT_FALSE(early.StartRun({kFortress}));
  EXPECT_FALSE(early.ResumeRun());
  EXPECT_FALSE(early.StopRun());
  EXPECT_EQ(early.CurrentRun(), 0u);
  EXPECT_TRUE(page.log.empty());

  ASSERT_TRUE(flow.StartRun({kFortress}));
  page.log.clear();
  EXPECT_FALSE(flow.StartRun({kGuard}));
  EXPECT_FALSE(flow.ResumeRun());
  EXPECT_EQ(installer.starts.size(), 1u);
  EXPECT_EQ(installer.resumes, 0);
  EXPECT_TRUE(page.log.empty());
}

TEST_F(PageFlowTest, WindowIsReadyAfterAResumeShowsTheInstallingPageFirst) {
  EXPECT_TRUE(flow.ResumeRun());
  EXPECT_EQ(installer.resumes, 1);
  page.log.clear();
  flow.WindowIsReady();
  EXPECT_EQ(page.log,
            (Log{"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"}));
  // Once the resumed run has ended, a later load of the page is not sent back.
  installer.End({{kFortress, ProductResult::Installed}});
  flow.OnInstallFinished(installer.run);
  page.log.clear();
  flow.WindowIsReady();
  EXPECT_EQ(page.log, (Log{"ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"}));
}

// A resumed run may end before the page is ready to follow: it ran
// through, or its worker could not even be made. The page then opens on
// its last page, not on the installing page (which would wait for ever)
// nor on its first.
TEST(PageFlowResume, ARunThatEndsBeforeThePageIsReadyShowsTheLastPageWhenItIs) {
  struct Case {
    const char* what;
    bool workerFails;
    const char* result;
    Log beforeReady;
  };
  const Case cases[] = {
      {"run ended", false, "\"installed\"", {"ClientAPI.GoToPage(3)"}},
      {"worker not made",
       true,
       "\"startFailed\"",
       {"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"installOutcome\")",
        "ClientAPI.GoToPage(4)"}},
  };
  for (const Case& c : cases) {
    RecordingPage page;
    ScriptedInstaller installer;
    PageFlow flow;
    flow.Attach(&page, &page);
    flow.SetInstaller(&installer);
    installer.saved = {kFortress, kGuard};
    installer.refuse = c.workerFails;
    EXPECT_TRUE(flow.ResumeRun()) << c.what;
    if (!c.workerFails) {
      installer.End({{kFortress, ProductResult::Installed}, {kGuard, ProductResult::Installed}});
      page.log.clear();
      flow.OnInstallFinished(installer.run);
      EXPECT_EQ(page.log,
                (Log{"ClientAPI.ChangedAttr(\"installOutcome\")", "ClientAPI.GoToPage(4)"}))
          << c.what;
    } else {
      EXPECT_EQ(page.log, c.beforeReady) << c.what;
      EXPECT_FALSE(installer.IsRunning());
    }
    const std::string outcome = flow.OutcomeDocument();
    EXPECT_NE(outcome.find(c.result), std::string::npos) << c.what << ": " << outcome;
    page.log.clear();
    flow.WindowIsReady();
    EXPECT_EQ(page.log, (Log{"ClientAPI.ChangedAttr(\"installOutcome\")", "ClientAPI.GoToPage(4)",
                             "ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"}))
        << c.what;
    // Only the first ready: the page has followed since.
    page.log.clear();
    flow.WindowIsReady();
    EXPECT_EQ(page.log, (Log{"ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"})) << c.what;
  }
}

// The installing page reads the percentage as it opens: "Try again" after
// a run that reached 100 % opens at 0 %, as a resume does.
TEST_F(PageFlowTest, ANewRunOpensTheInstallingPageAtZero) {
  // A page that reads the percentage as it is sent to the installing page.
  class ReadingPage : public RecordingPage {
   public:
    explicit ReadingPage(const PageFlow& flow) : m_flow(flow) {}
    std::vector<std::int32_t> opened;
    bool Notify(const std::string& api, const std::string& method, int number) override {
      if (method == "GoToPage" && number == 3) opened.push_back(m_flow.InstallPercent());
      return RecordingPage::Notify(api, method, number);
    }
    using RecordingPage::Notify;

   private:
    const PageFlow& m_flow;
  };
  ReadingPage reading(flow);
  flow.Attach(&reading, &reading);
  ASSERT_TRUE(flow.StartRun({kFortress, kGuard}));
  flow.OnInstallPercent(50);
  flow.OnInstallPercent(100);
  installer.End({{kFortress, ProductResult::Installed}, {kGuard, ProductResult::DownloadFailed}});
  flow.OnInstallFinished(installer.run);
  flow.RetryRun();
  ASSERT_EQ(installer.starts.size(), 2u);
  flow.OnInstallPercent(100);
  installer.End({{kGuard, ProductResult::Installed}});
  flow.OnInstallFinished(installer.run);
  EXPECT_TRUE(flow.ResumeRun());
  EXPECT_EQ(reading.opened, (std::vector<std::int32_t>{0, 0, 0}));
}

// A saved run that waits for the network sits on the installing page. Only
// the user's Stop ends it (as a stop ends a run); what Close calls leaves
// it saved for the next logon; the resume takes it over.
TEST_F(PageFlowTest, ASavedRunWaitsForTheNetworkOnTheInstallingPage) {
  int stopped = 0;
  flow.WaitForNetwork({kFortress, 2}, [&] { ++stopped; });
  EXPECT_TRUE(flow.IsWaitingForNetwork());
  EXPECT_EQ(page.log, (Log{"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"installStatus\")"}));
  // The status says so: the saved products queued, nothing current, the
  // run waiting for the network.
  const RunStatus waiting = flow.CurrentStatus();
  EXPECT_EQ(waiting.waiting, RunWait::Network);
  EXPECT_EQ(waiting.current, -1);
  ASSERT_EQ(waiting.products.size(), 2u);
  EXPECT_EQ(waiting.products[0].productIndex, kFortress);
  EXPECT_EQ(waiting.products[1].phase, ProductPhase::Queued);
  page.log.clear();
  flow.WindowIsReady();
  EXPECT_EQ(page.log,
            (Log{"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"}));

  // Close's stop: no run, and the wait is not ended.
  EXPECT_FALSE(flow.StopRun());
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(flow.IsWaitingForNetwork());

  page.log.clear();
  EXPECT_TRUE(flow.StopByUser());
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(installer.stops, 0);
  EXPECT_FALSE(flow.IsWaitingForNetwork());
  EXPECT_EQ(page.log, (Log{"ClientAPI.ChangedAttr(\"installOutcome\")", "ClientAPI.GoToPage(4)"}));
  const std::string outcome = flow.OutcomeDocument();
  EXPECT_NE(outcome.find("\"stopped\""), std::string::npos) << outcome;
  EXPECT_FALSE(flow.StopByUser());
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(flow.CurrentStatus().waiting, RunWait::None);
}

TEST_F(PageFlowTest, TheResumeEndsTheWaitAndAStopThenStopsTheRun) {
  int stopped = 0;
  flow.WaitForNetwork({kFortress}, [&] { ++stopped; });
  EXPECT_TRUE(flow.ResumeRun());
  EXPECT_FALSE(flow.IsWaitingForNetwork());
  EXPECT_TRUE(flow.StopByUser());
  EXPECT_EQ(installer.stops, 1);
  EXPECT_EQ(stopped, 0);
}

TEST_F(PageFlowTest, ARestartedPageGetsTheRunningInstallBack) {
  ASSERT_TRUE(flow.StartRun({kFortress, 2}));
  flow.OnInstallPercent(40);
  flow.OnPageRestarted();
  page.log.clear();
  flow.WindowIsReady();
  EXPECT_EQ(page.log, (Log{"ClientAPI.GoToPage(3)", "ClientAPI.ChangedAttr(\"installPercents\")",
                           "ClientAPI.ChangedAttr(\"installStatus\")",
                           "ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"}));
  EXPECT_EQ(flow.InstallPercent(), 40);
}

// What a page loaded again is given back when no run goes on: the last
// run's outcome, else the areas once the licence was accepted, else the
// page starts as it does the first time. Only the first load after the
// restart is sent anywhere.
TEST_F(PageFlowTest, ARestartedPageWithoutARunGetsWhereTheUserWas) {
  struct Case {
    const char* what;
    bool accepted;
    bool ended;
    Log expected;
  };
  const Case cases[] = {
      {"fresh page", false, false, {}},
      {"licence accepted", true, false, {"ClientAPI.GoToPage(1)"}},
      {"run ended",
       true,
       true,
       {"ClientAPI.ChangedAttr(\"installOutcome\")", "ClientAPI.GoToPage(4)"}},
  };
  for (const Case& c : cases) {
    RecordingPage view;
    ScriptedInstaller runs;
    PageFlow restarted;
    restarted.Attach(&view, &view);
    restarted.SetInstaller(&runs);
    if (c.accepted) restarted.OnLicenceAccepted();
    if (c.ended) {
      ASSERT_TRUE(restarted.StartRun({kGuard}));
      runs.End({{kGuard, ProductResult::Installed}});
      restarted.OnInstallFinished(runs.run);
    }
    restarted.OnPageRestarted();
    view.log.clear();
    restarted.WindowIsReady();
    Log expected = c.expected;
    expected.insert(expected.end(), {"ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"});
    EXPECT_EQ(view.log, expected) << c.what;
    view.log.clear();
    restarted.WindowIsReady();
    EXPECT_EQ(view.log, (Log{"ClientAPI.ChangedAttr(\"qrCode\")", "window.Show"})) << c.what;
  }
}

// An end or a percentage reaches the page only through the flow's
// notifier; once detached, nothing is told and nothing fails.
TEST_F(PageFlowTest, StaleEndsChangeNothingAndADetachedPageIsToldNothing) {
  ASSERT_TRUE(flow.StartRun({kFortress}));
  installer.End({{kFortress, ProductResult::Installed}});
  page.log.clear();
  flow.OnInstallFinished(installer.run + 1);  // not the run that ended
  EXPECT_TRUE(page.log.empty());
  EXPECT_NE(flow.OutcomeDocument().find("\"none\""), std::string::npos);

  flow.Attach(nullptr, nullptr);
  flow.OnInstallFinished(installer.run);
  flow.OnInstallPercent(100);
  flow.WindowIsReady();
  EXPECT_TRUE(page.log.empty());
  EXPECT_NE(flow.OutcomeDocument().find("\"installed\""), std::string::npos);
}

}  // namespace
}  // namespace bright_setup
