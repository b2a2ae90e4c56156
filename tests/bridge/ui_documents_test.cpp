/*
 * Checks the JSON documents the bridge hands the page: the area list with each area's state, the
 * product list with each product's areas, and the installing page's run status. The area and
 * product cases compare the tab-indented text byte for byte. The status cases parse the output and
 * rewrite it compactly through StatusText, so only content and key order count. One RunStatus is
 * taken through downloading, three kinds of wait, installing, and an ended run that carries every
 * result kind.
 */
#include "bridge/ui_documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "bridge/install_outcome.h"
#include "catalogue/catalogue_tables.h"
#include "support/json.h"

namespace bright_setup {
namespace {

// The expected document lists all six areas in a fixed order, with Family alone at state 1 after
// the check. The other states and protectAnother values are what the model reports after
// InitSelection for this one-product catalogue.
TEST(UiDocuments, AreaCollectionWithFamilySelected) {
  CatalogueModel model({{kShield, "u", "g", {3}, ""}}, nullptr);
  model.InitSelection();
  model.CheckAreaById("Family");
  EXPECT_EQ(AreaCollectionDocument(model.AreaSnapshot()),
            "[\n"
            "\t{\n\t\t\"id\" : \"Device\",\n\t\t\"state\" : 0,\n\t\t\"protectAnother\" : 1\n\t},\n"
            "\t{\n\t\t\"id\" : \"Privacy\",\n\t\t\"state\" : 0,\n\t\t\"protectAnother\" : 0\n\t},\n"
            "\t{\n\t\t\"id\" : \"Money\",\n\t\t\"state\" : 0,\n\t\t\"protectAnother\" : 0\n\t},\n"
            "\t{\n\t\t\"id\" : \"Family\",\n\t\t\"state\" : 1,\n\t\t\"protectAnother\" : 0\n\t},\n"
            "\t{\n\t\t\"id\" : \"Data\",\n\t\t\"state\" : 0,\n\t\t\"protectAnother\" : 0\n\t},\n"
            "\t{\n\t\t\"id\" : \"Business\",\n\t\t\"state\" : 2,\n\t\t\"protectAnother\" : 0\n\t}\n"
            "]");
}

TEST(UiDocuments, ProductCollection) {
  // An empty list is written as the compact "[]" and not as an indented empty array.
  EXPECT_EQ(ProductCollectionDocument({}), "[]");
  // Products are written by index: 0 becomes "vault" and kScout "scout". Area indices kDeviceArea
  // and 4 become "Device" and "Data", and an empty area list stays inline as [].
  EXPECT_EQ(ProductCollectionDocument({{0, 1, {kDeviceArea, 4}}, {kScout, 0, {}}}),
            "[\n"
            "\t{\n\t\t\"id\" : \"vault\",\n\t\t\"state\" : 1,\n\t\t\"areas\" : [\n"
            "\t\t\t\"Device\",\n\t\t\t\"Data\"\n\t\t]\n\t},\n"
            "\t{\n\t\t\"id\" : \"scout\",\n\t\t\"state\" : 0,\n\t\t\"areas\" : []\n\t}\n"
            "]");
}

// The installing page's status document, compact, for comparing whole.
std::string StatusText(const RunStatus& status, std::chrono::steady_clock::time_point now) {
  // Only kFortress gets a display name from this callback, so every other product shows an empty
  // name.
  const std::string formatted = InstallStatusDocument(
      status,
      [](std::int32_t index) {
        return index == kFortress ? std::string("Norvane Fortress") : std::string();
      },
      now);
  // Parsing and rewriting compactly drops the indentation, and a parse failure prints the raw
  // text.
  QuickKit::JsonNode root;
  EXPECT_TRUE(QuickKit::JsonNode::Parse(formatted, &root)) << formatted;
  return root.WriteCompact();
}

// The document at the run's main states: before any run, downloading,
// waiting for a retry, for another installation and for the network,
// installing, and the end with every kind of result.
TEST(UiDocuments, InstallStatusAtEachState) {
  using Phase = ProductPhase;
  using Result = ProductResult;
  const auto now = std::chrono::steady_clock::now();
  // With no run, no product is current (-1) and no bytes are done, while the unknown total, rate
  // and wait are null rather than zero.
  const std::string before = R"({"products":[],"current":-1,"bytesDone":0,"bytesTotal":null,)"
                             R"("rate":null,"waiting":null})";
  EXPECT_EQ(StatusText(RunStatus{}, now), before);

  RunStatus run;
  run.run = 4;
  // Only the first product is given a phase; the others default to queued.
  run.products = {{kFortress, Phase::Downloading}, {kScout}, {kShield}};
  run.current = 0;
  run.bytesDone = 45'000'000;
  run.bytesTotal = 5'000'000'000;  // beyond 32 bits
  // The rate is rounded to the nearest whole number, so 1'234'567.6 becomes 1234568.
  run.rate = 1'234'567.6;
  EXPECT_EQ(StatusText(run, now),
            R"({"products":[{"id":"fortress","name":"Norvane Fortress","state":"downloading"},)"
            R"({"id":"scout","name":"","state":"queued"},)"
            R"({"id":"shield","name":"","state":"queued"}],)"
            R"("current":0,"bytesDone":45000000,"bytesTotal":5000000000,"rate":1234568,)"
            R"("waiting":null})");

  // Seconds until retryAt are rounded up: 7200 ms gives 8 and 8000 ms gives exactly 8. A time
  // already past (-50 ms) gives 0, not a negative count.
  const struct {
    RunWait wait;
    std::chrono::milliseconds retryIn;
    const char* waiting;
  } waits[] = {
      {RunWait::Retry, std::chrono::milliseconds(7200), R"({"for":"retry","seconds":8})"},
      {RunWait::Retry, std::chrono::milliseconds(8000), R"({"for":"retry","seconds":8})"},
      {RunWait::Retry, std::chrono::milliseconds(-50), R"({"for":"retry","seconds":0})"},
      {RunWait::OtherInstallation, {}, R"({"for":"otherInstallation"})"},
      {RunWait::Network, {}, R"({"for":"network"})"},
  };
  for (const auto& w : waits) {
    // Each wait starts from the downloading run with total and rate cleared, so the search can
    // require those fields to sit next to the waiting object in order.
    RunStatus waiting = run;
    waiting.bytesTotal.reset();
    waiting.rate.reset();
    waiting.waiting = w.wait;
    waiting.retryAt = now + w.retryIn;
    const std::string text = StatusText(waiting, now);
    EXPECT_NE(text.find(R"("bytesTotal":null,"rate":null,"waiting":)" + std::string(w.waiting)),
              std::string::npos)
        << text;
  }

  RunStatus installing = run;
  installing.products[0].phase = Phase::Installing;
  installing.rate.reset();
  EXPECT_NE(StatusText(installing, now).find(R"("state":"installing")"), std::string::npos);

  // The end: the failed ones carry the last page's reason word, and an
  // installer's code where there is one (a crash code reads negative, as
  // on the last page).
  RunStatus ended;
  ended.run = 4;
  // Installed reads as installed, Skipped as alreadyInstalled, and Started and NotRun both as
  // notReached. The others are failed with a reason, and ExitCode also carries its code.
  ended.products = {{kFortress, Phase::Done, Result::Installed},
                    {kScout, Phase::Done, Result::Skipped},
                    {kShield, Phase::Done, Result::DownloadFailed},
                    {kGuard, Phase::Done, Result::ExitCode, 1603},
                    {0, Phase::Done, Result::ExitCode, 0xC0000005u},
                    {2, Phase::Done, Result::DiskFull},
                    {3, Phase::Done, Result::Started},
                    {4, Phase::Done, Result::NotRun}};
  // Nothing is current in this run, so it shows -1. The unsigned 0xC0000005u read as a signed
  // 32-bit number gives -1073741819.
  EXPECT_EQ(StatusText(ended, now),
            R"({"products":[{"id":"fortress","name":"Norvane Fortress","state":"installed"},)"
            R"({"id":"scout","name":"","state":"alreadyInstalled"},)"
            R"({"id":"shield","name":"","state":"failed","reason":"downloadFailed"},)"
            R"({"id":"guard","name":"","state":"failed","reason":"exitCode","code":1603},)"
            R"({"id":"vault","name":"","state":"failed","reason":"exitCode","code":-1073741819},)"
            R"({"id":"tidy","name":"","state":"failed","reason":"diskFull"},)"
            R"({"id":"patcher","name":"","state":"notReached"},)"
            R"({"id":"kidzone","name":"","state":"notReached"}],)"
            R"("current":-1,"bytesDone":0,"bytesTotal":null,"rate":null,"waiting":null})");

  // A position outside the list is no product in work.
  RunStatus odd = run;
  // The run has three products, so index 3 is one past the end and is reported as -1.
  odd.current = 3;
  EXPECT_NE(StatusText(odd, now).find(R"("current":-1)"), std::string::npos);
}

}  // namespace
}  // namespace bright_setup
