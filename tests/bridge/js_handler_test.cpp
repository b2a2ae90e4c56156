// The script object against a scripted installer, a recording page and
// window, and the real catalogue model, documents and statistics.
#include "bridge/js_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/install_outcome.h"
#include "bridge/ui_documents.h"
#include "catalogue/catalogue_tables.h"
#include "catalogue/catalogue_text.h"
#include "page_fakes.h"
#include "process_flags.h"
#include "scoped_env_posix.h"
#include "support/json.h"
#include "support/resources.h"
#include "test_server.h"

namespace bright_setup {
namespace {

std::vector<CatalogueProduct> AllProducts() {
  std::vector<CatalogueProduct> products;
  for (std::int32_t i = 0; i < kProductCount; ++i) {
    CatalogueProduct product;
    product.productIndex = i;
    product.url = "http://127.0.0.1:1/p" + std::to_string(i);
    products.push_back(product);
  }
  products[kFortress].areas = {0, 1, 2};
  products[2].areas = {0};  // tidy
  return products;
}

// The statistics end their session when the script object goes: a
// collector on loopback answers at once, so that no test waits out the
// drain.
class LoopbackCollector {
 public:
  LoopbackCollector() {
    const std::string data = NORVANE_TEST_DATA "/tls/";
    const QuickKit::test::TlsFiles files{data + "localhost.pem", data + "localhost.key"};
    m_server = QuickKit::test::StartTestServer(
        [](const QuickKit::test::TestRequest&) { return QuickKit::test::TestResponse{}; }, 0,
        &files);
    const std::string url =
        "https://localhost:" + std::to_string(m_server != nullptr ? m_server->Port() : 1) + "/";
    m_collector.emplace("NORVANE_COLLECTOR_URL", url.c_str());
    m_ca.emplace("NORVANE_CA_FILE", (data + "ca.pem").c_str());
  }

 private:
  std::unique_ptr<QuickKit::test::TestHttpServer> m_server;
  std::optional<QuickKit::ScopedEnv> m_collector;
  std::optional<QuickKit::ScopedEnv> m_ca;
};

class RecordingShell : public IShellOpener {
 public:
  bool OpenWithShell(const std::string& text) override {
    opened.push_back(text);
    return true;
  }
  std::vector<std::string> opened;
};

// The controller's part: the statistics, the detection, the model, and
// what it hands over once the window, the catalogue and the installer are
// there.
class JsHandlerTest : public ::testing::Test {
 protected:
  JsHandlerTest() : m_model(AllProducts(), &page) {
    m_model.InitSelection();
    handler.Attach(&page, &page);
    handler.SetInstaller(&installer);
    handler.SetQrCodePath("/work/qrCode.png");
  }

  LoopbackCollector collector;
  QuickKit::ScopedProcessFlags flags{&QuickKit::StatisticsEnabled};
  RecordingPage page;
  ScriptedInstaller installer;
  RecordingShell shell;
  QuickKit::UsageStatistics statistics;
  AntivirusDetection detection{statistics};

 private:
  CatalogueModel m_model;

 protected:
  JsHandler handler{statistics, detection, m_model, shell};
};

TEST_F(JsHandlerTest, AttributesByExactName) {
  QuickKit::RcData licence;
  ASSERT_EQ(QuickKit::LoadRcData(QuickKit::kLicenceResourceId, &licence), S_OK);
  EXPECT_EQ(handler.GetAttr("eula"),
            std::string(reinterpret_cast<const char*>(licence.data), licence.size));
  EXPECT_FALSE(handler.GetAttr("userManual").empty());
  EXPECT_EQ(handler.GetAttr("Eula"), "");
  EXPECT_EQ(handler.GetAttr("qrCode"), "/work/qrCode.png");
  EXPECT_NE(handler.GetAttr("installOutcome").find("\"none\""), std::string::npos);
}

TEST_F(JsHandlerTest, StartInstallShowsTheInstallingPageThenRunsTheSelection) {
  handler.CheckAreaById("Device");
  page.log.clear();
  handler.StartInstall();
  ASSERT_EQ(installer.starts.size(), 1u);
  EXPECT_EQ(installer.starts[0], (std::vector<std::int32_t>{kFortress, 2}));
  ASSERT_FALSE(page.log.empty());
  EXPECT_EQ(page.log.front(), "ClientAPI.GoToPage(3)");

  // A second Install while the run goes on starts nothing.
  handler.StartInstall();
  EXPECT_EQ(installer.starts.size(), 1u);
}

// Install with nothing chosen (all unchecked again, or a page that calls
// anyway) starts no run: an empty queue would end at once on "ready to
// use". The page stays where it is.
TEST_F(JsHandlerTest, StartInstallWithNothingChosenStartsNoRun) {
  handler.CheckAreaById("Device");
  handler.UncheckAreaById("Device");
  page.log.clear();
  handler.StartInstall();
  EXPECT_TRUE(installer.starts.empty());
  EXPECT_TRUE(page.log.empty());
  EXPECT_EQ(handler.CurrentRun(), 0u);
}

TEST_F(JsHandlerTest, StopWithoutARunOnlyReports) {
  handler.StopInstall();
  EXPECT_EQ(installer.stops, 0);
  EXPECT_TRUE(page.log.empty());
}

TEST_F(JsHandlerTest, CloseDuringARunStopsItThenClosesTheWindow) {
  handler.CheckAreaById("Device");
  handler.StartInstall();
  page.log.clear();
  EXPECT_TRUE(handler.Close());
  EXPECT_EQ(installer.stops, 1);
  EXPECT_EQ(page.log, std::vector<std::string>{"window.Close"});
}

// Until the catalogue arrives the page works on the empty model of the
// start and no link opens; the hand-over gives it the catalogue's products
// and links, and the installing page the run's outcome through the flow.
TEST_F(JsHandlerTest, ThePageReadsTheCatalogueHandedOver) {
  CatalogueModel empty({}, &page);
  empty.InitSelection();
  JsHandler early{statistics, detection, empty, shell};
  early.Attach(&page, &page);
  EXPECT_EQ(early.GetProductCollection(), ProductCollectionDocument({}));
  early.OpenUrl("help");
  EXPECT_TRUE(shell.opened.empty());
  early.StartInstall();  // no installer yet
  EXPECT_TRUE(installer.starts.empty());

  auto catalogue = std::make_shared<VerInfo>();
  ASSERT_TRUE(LoadCatalogueText("LINK_help * https://norvane.example/help\n", *catalogue));
  CatalogueModel arrived(AllProducts(), &page);
  arrived.InitSelection();
  early.SetCatalogue(arrived, std::move(catalogue));
  early.SetInstaller(&installer);
  EXPECT_EQ(early.GetProductCollection(), ProductCollectionDocument(arrived.ProductSnapshot()));
  EXPECT_NE(early.GetProductCollection(), ProductCollectionDocument({}));
  early.OpenUrl("help");
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://norvane.example/help"});
  early.CheckAreaById("Device");
  EXPECT_EQ(arrived.SelectedProducts(), (std::vector<std::int32_t>{kFortress, 2}));
  early.StartInstall();
  ASSERT_EQ(installer.starts.size(), 1u);
  installer.End({{kFortress, ProductResult::Installed}, {2, ProductResult::Installed}});
  early.OnInstallFinished(early.CurrentRun());
  EXPECT_NE(early.GetAttr("installOutcome").find("\"installed\""), std::string::npos);
}

// The page learns what becomes of the catalogue: loading at first, waiting
// while a saved run waits for the network (only Stop ends that wait, not
// Close), then ready (with the collection to read again) or missing.
TEST_F(JsHandlerTest, ThePageIsToldWhileTheCatalogueLoadsOrWaits) {
  CatalogueModel empty({}, &page);
  empty.InitSelection();
  JsHandler early{statistics, detection, empty, shell};
  early.Attach(&page, &page);
  EXPECT_EQ(early.GetAttr("catalogue"), "loading");

  int stopped = 0;
  early.WaitForNetwork({kFortress}, [&] { ++stopped; });
  EXPECT_EQ(early.GetAttr("catalogue"), "waiting");
  EXPECT_EQ(page.log, (std::vector<std::string>{"ClientAPI.ChangedAttr(\"catalogue\")",
                                                "ClientAPI.GoToPage(3)",
                                                "ClientAPI.ChangedAttr(\"installStatus\")"}));
  EXPECT_NE(early.GetAttr("installStatus").find("\"for\" : \"network\""), std::string::npos)
      << early.GetAttr("installStatus");
  early.Close();
  EXPECT_EQ(stopped, 0);
  early.StopInstall();
  EXPECT_EQ(stopped, 1);

  page.log.clear();
  CatalogueModel arrived(AllProducts(), &page);
  arrived.InitSelection();
  early.SetCatalogue(arrived, std::make_shared<VerInfo>());
  EXPECT_EQ(early.GetAttr("catalogue"), "ready");
  EXPECT_EQ(page.log, (std::vector<std::string>{"ClientAPI.ChangedAttr(\"catalogue\")",
                                                "AreaAPI.CollectionChanged()"}));
  early.SetCatalogue(empty, nullptr);
  EXPECT_EQ(early.GetAttr("catalogue"), "missing");
}

TEST(InstallOutcome, EachResultHasItsWordAndItsPlaceInTheRun) {
  struct Case {
    ProductResult result;
    const char* word;
    bool failed;
  };
  const Case cases[] = {
      {ProductResult::Installed, "installed", false},
      {ProductResult::Skipped, "alreadyInstalled", false},
      {ProductResult::DownloadFailed, "downloadFailed", true},
      {ProductResult::Damaged, "damaged", true},
      {ProductResult::StartFailed, "startFailed", true},
      {ProductResult::Started, "notRun", false},
      {ProductResult::NotRun, "notRun", false},
      {ProductResult::DiskFull, "diskFull", true},
      {ProductResult::NotInstalled, "notInstalled", true},
      {ProductResult::Busy, "busy", true},
      {ProductResult::ExitCode, "exitCode", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProductResultWord(c.result), c.word);
    RunOutcome outcome;
    outcome.products = {{kScout, ProductResult::Installed}, {kGuard, c.result}};
    EXPECT_EQ(FailedProducts(outcome),
              c.failed ? std::vector<std::int32_t>{kGuard} : std::vector<std::int32_t>{})
        << c.word;
    // Not stopped, so a product left behind is a failure of the run too.
    EXPECT_EQ(RunResultWord(outcome), ProductInstalled(c.result) ? "installed" : "failed")
        << c.word;
  }
  RunOutcome stopped;
  stopped.stopped = true;
  stopped.products = {{kScout, ProductResult::Installed}};
  EXPECT_EQ(RunResultWord(stopped), "stopped");
}

TEST(InstallOutcome, TheDocumentCarriesTheRestartAndAnInstallersOwnCode) {
  RunOutcome outcome;
  outcome.restartNeeded = true;
  outcome.products = {{kScout, ProductResult::Installed, 3010},
                      {kGuard, ProductResult::ExitCode, 1603}};
  QuickKit::JsonNode root;
  ASSERT_TRUE(QuickKit::JsonNode::Parse(InstallOutcomeDocument(&outcome), &root));
  EXPECT_EQ(root.WriteCompact(),
            R"({"result":"failed","restartNeeded":1,"products":[{"id":")" +
                std::string(ProductId(kScout)) + R"(","result":"installed"},{"id":")" +
                std::string(ProductId(kGuard)) + R"(","result":"exitCode","code":1603}]})");
  ASSERT_TRUE(QuickKit::JsonNode::Parse(InstallOutcomeDocument(nullptr), &root));
  EXPECT_EQ(root.WriteCompact(), R"({"result":"none","restartNeeded":0,"products":[]})");
}

}  // namespace
}  // namespace bright_setup
