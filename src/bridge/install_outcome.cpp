/*
 * Turns the installer's per-product results into the page's words through a single table, and
 * builds the two JSON documents the page reads: the ended run's outcome and the live status of a
 * run. The same table decides which products count as installed or failed, and that choice feeds
 * the run's word, each product's state and the product lists that "Try again" and "Install the
 * rest" run.
 */
#include "bridge/install_outcome.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "catalogue/catalogue_tables.h"
#include "support/json.h"

namespace bright_setup {
namespace {

// One row per result: the page's word, whether the product ends up on the machine, and whether it
// failed. A row with both flags false (Started, NotRun) means the run never saw the product
// through.
struct ResultRow {
  ProductResult result;
  std::string_view word;
  bool installed;
  bool failed;
};

// Started: the stop came while its installer still ran. The program did not
// see it through, so the product is neither counted installed nor offered
// again; the page shows it as not reached.
constexpr std::array<ResultRow, 11> kResultTable{{
    {ProductResult::Installed, "installed", true, false},
    {ProductResult::Skipped, "alreadyInstalled", true, false},
    {ProductResult::DownloadFailed, "downloadFailed", false, true},
    {ProductResult::Damaged, "damaged", false, true},
    {ProductResult::StartFailed, "startFailed", false, true},
    {ProductResult::Started, "notRun", false, false},
    {ProductResult::NotRun, "notRun", false, false},
    {ProductResult::DiskFull, "diskFull", false, true},
    {ProductResult::NotInstalled, "notInstalled", false, true},
    {ProductResult::Busy, "busy", false, true},
    // The page shows the installer's code with it.
    {ProductResult::ExitCode, "exitCode", false, true},
}};

// Linear search over the table; null for a result that has no row.
const ResultRow* FindRow(ProductResult result) {
  for (const ResultRow& row : kResultTable) {
    if (row.result == result) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view ProductResultWord(ProductResult result) {
  const ResultRow* row = FindRow(result);
  // A result with no row reads as "notInstalled", which matches how the two flag functions below
  // treat it.
  return row != nullptr ? row->word : "notInstalled";
}

bool ProductInstalled(ProductResult result) {
  const ResultRow* row = FindRow(result);
  // A result with no row is never counted as installed.
  return row != nullptr && row->installed;
}

bool ProductFailed(ProductResult result) {
  const ResultRow* row = FindRow(result);
  // A result with no row counts as failed, so "Try again" runs that product again.
  return row == nullptr || row->failed;
}

std::string_view RunResultWord(const RunOutcome& outcome) {
  // A stop wins even when every product was installed before it came.
  if (outcome.stopped) return "stopped";
  for (const ProductOutcome& product : outcome.products) {
    // A run that was not stopped reaches every product; one it did not reach
    // (the program closed under it) is not a success either.
    if (!ProductInstalled(product.result)) return "failed";
  }
  // Also reached when the run has no products at all.
  return "installed";
}

std::string InstallOutcomeDocument(const RunOutcome* outcome) {
  using QuickKit::JsonNode;
  JsonNode root(QuickKit::JsonObject);
  // With no outcome the document is {"result": "none", "restartNeeded": 0, "products": []}.
  root.Append(JsonNode("result", outcome != nullptr ? RunResultWord(*outcome) : "none"));
  root.Append(JsonNode("restartNeeded", outcome != nullptr && outcome->restartNeeded ? 1 : 0));
  JsonNode products(QuickKit::JsonArray);
  products.SetName("products");
  if (outcome != nullptr) {
    for (const ProductOutcome& product : outcome->products) {
      JsonNode entry(QuickKit::JsonObject);
      entry.Append(JsonNode("id", ProductId(product.productIndex)));
      entry.Append(JsonNode("result", ProductResultWord(product.result)));
      // For example, an exit code of 0xC0000005 is written as -1073741819.
      if (product.result == ProductResult::ExitCode) {
        // Windows codes above 2^31 (NTSTATUS crashes) read as negative.
        entry.Append(JsonNode("code", static_cast<std::int32_t>(product.exitCode)));
      }
      products.Append(entry);
    }
  }
  root.Append(products);
  return root.WriteFormatted();
}

// Only a finished product is judged by its result; the three working phases name themselves.
std::string_view ProductStateWord(const ProductStatus& product) {
  switch (product.phase) {
    case ProductPhase::Queued:
      return "queued";
    case ProductPhase::Downloading:
      return "downloading";
    case ProductPhase::Installing:
      return "installing";
    case ProductPhase::Done:
      break;
  }
  // Checked before ProductInstalled, which is also true for Skipped, so that the page can tell a
  // product found installed from one installed now.
  if (product.result == ProductResult::Skipped) return "alreadyInstalled";
  if (ProductInstalled(product.result)) return "installed";
  // Started and NotRun, neither installed nor failed, give "notReached".
  return ProductFailed(product.result) ? "failed" : "notReached";
}

std::string InstallStatusDocument(const RunStatus& status,
                                  const std::function<std::string(std::int32_t)>& nameOf,
                                  std::chrono::steady_clock::time_point now) {
  using QuickKit::JsonNode;
  JsonNode root(QuickKit::JsonObject);
  JsonNode products(QuickKit::JsonArray);
  products.SetName("products");
  for (const ProductStatus& product : status.products) {
    JsonNode entry(QuickKit::JsonObject);
    entry.Append(JsonNode("id", ProductId(product.productIndex)));
    entry.Append(JsonNode("name", nameOf ? nameOf(product.productIndex) : std::string()));
    const std::string_view state = ProductStateWord(product);
    entry.Append(JsonNode("state", state));
    // Only a failed product gets a reason, and only an "exitCode" reason gets its code.
    if (state == "failed") {
      entry.Append(JsonNode("reason", ProductResultWord(product.result)));
      if (product.result == ProductResult::ExitCode) {
        // As the outcome writes it: codes above 2^31 read as negative.
        entry.Append(JsonNode("code", static_cast<std::int32_t>(product.exitCode)));
      }
    }
    products.Append(entry);
  }
  root.Append(products);
  // A negative current or one past the end of products is written as -1.
  const bool currentValid =
      status.current >= 0 && static_cast<std::size_t>(status.current) < status.products.size();
  root.Append(JsonNode("current", currentValid ? status.current : -1));
  root.Append(JsonNode::MakeInteger("bytesDone", static_cast<std::int64_t>(status.bytesDone)));
  // An unknown download length is written as null rather than 0.
  root.Append(status.bytesTotal ? JsonNode::MakeInteger(
                                      "bytesTotal", static_cast<std::int64_t>(*status.bytesTotal))
                                : JsonNode::MakeNull("bytesTotal"));
  // Rounded to the nearest whole byte per second: 1500.6 becomes 1501.
  root.Append(status.rate ? JsonNode::MakeInteger("rate", std::llround(*status.rate))
                          : JsonNode::MakeNull("rate"));
  if (status.waiting == RunWait::None) {
    root.Append(JsonNode::MakeNull("waiting"));
  } else {
    JsonNode waiting(QuickKit::JsonObject);
    waiting.SetName("waiting");
    switch (status.waiting) {
      case RunWait::Network:
        waiting.Append(JsonNode("for", "network"));
        break;
      case RunWait::Retry: {
        waiting.Append(JsonNode("for", "retry"));
        // Rounded up: 2.1 seconds left gives 3. A retry time already past gives 0, and the count
        // is capped at 86400 seconds so that it fits the 32-bit value.
        const auto left = std::chrono::ceil<std::chrono::seconds>(status.retryAt - now).count();
        waiting.Append(JsonNode("seconds", static_cast<std::int32_t>(std::max<long long>(
                                               0, std::min<long long>(left, 24 * 3600)))));
        break;
      }
      case RunWait::OtherInstallation:
      case RunWait::None:
        waiting.Append(JsonNode("for", "otherInstallation"));
        break;
    }
    root.Append(waiting);
  }
  return root.WriteFormatted();
}

// Results with no table row are included, as ProductFailed counts them failed.
std::vector<std::int32_t> FailedProducts(const RunOutcome& outcome) {
  std::vector<std::int32_t> failed;
  for (const ProductOutcome& product : outcome.products) {
    if (ProductFailed(product.result)) failed.push_back(product.productIndex);
  }
  return failed;
}

// Takes failed products and those not reached alike; products found already installed are left out
// because they count as installed.
std::vector<std::int32_t> RestProducts(const RunOutcome& outcome) {
  std::vector<std::int32_t> rest;
  for (const ProductOutcome& product : outcome.products) {
    if (!ProductInstalled(product.result)) rest.push_back(product.productIndex);
  }
  return rest;
}

}  // namespace bright_setup
