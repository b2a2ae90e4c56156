/*
 * Checks the catalogue model in two stages: turning catalogue text into a product list, and then
 * the selection state a page keeps over such a list. ProductsOf loads text with LoadCatalogueText
 * and lists it for one language, so the build tests only compare the resulting CatalogueProduct
 * values. The selection tests build a CatalogueModel over a fixed six-product list and call
 * InitSelection before anything else. They then drive the model by name through the check and
 * uncheck calls and record every push notification it sends, so each operation can be matched to
 * exactly one CollectionChanged call.
 */
#include "catalogue/catalogue_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_download.h"
#include "catalogue/catalogue_tables.h"
#include "catalogue/catalogue_text.h"

namespace bright_setup {
namespace {

using Indices = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// Stands in for the page's push channel. Each overload appends the call as text, such as
// ProductAPI.CollectionChanged(), so a test can compare the whole sequence of notifications in one
// vector comparison. It always reports success.
class RecordingNotificator : public UiDeck::IPushNotificator {
 public:
  bool Notify(const std::string& api, const std::string& method, const std::string& text) override {
    calls.push_back(api + "." + method + "(\"" + text + "\")");
    return true;
  }
  bool Notify(const std::string& api, const std::string& method, int number) override {
    calls.push_back(api + "." + method + "(" + std::to_string(number) + ")");
    return true;
  }
  bool Notify(const std::string& api, const std::string& method) override {
    calls.push_back(api + "." + method + "()");
    return true;
  }
  Strings calls;
};

// A failed load is reported as a test failure that shows the text, but the listing still runs on
// whatever verInfo holds, so the caller gets an empty or partial list rather than a crash.
std::vector<CatalogueProduct> ProductsOf(const std::string& text, const std::string& language) {
  VerInfo verInfo;
  EXPECT_TRUE(LoadCatalogueText(text, verInfo)) << text;
  return ListCatalogueProducts(verInfo, language);
}

Indices IndicesOf(const std::vector<CatalogueProduct>& products) {
  Indices indices;
  for (const CatalogueProduct& p : products) indices.push_back(p.productIndex);
  return indices;
}

// kHash is 64 lowercase 'a' characters: the right length and all hex, so it is a well-formed hash.
const std::string kHash(64, 'a');
const std::string kDigitHash = "5d41402abc4b2a76b9719d911017c592ae2b1f2c2e0e8d26f3c1e7a1b2c3d4e5";

TEST(CatalogueBuild, ListsOnlyProductsWithAnUrlInTableOrder) {
  // The result follows the product table order, not the text order: SHIELD comes first although
  // GUARD's lines come first. For "de" there is no GUID-de, so SHIELD keeps its plain GUID. The
  // empty item between Device and Money is skipped, giving areas {0, 2}. The TIDY line is expected
  // to produce no product.
  const auto products = ProductsOf(
      "GUARD.URL * https://dl.example/guard/setup.exe\n"
      "GUARD.GUID * {G}\n"
      "SHIELD.AREAS * Device,,Money\n"
      "SHIELD.URL * https://dl.example/shield.exe\n"
      "SHIELD.GUID-en * {S-en}\n"
      "SHIELD.GUID * {S}\n"
      "TIDY.URL * https://dl.example/tidy-wrong-case.exe\n",
      "de");
  ASSERT_EQ(IndicesOf(products), (Indices{kShield, kGuard}));
  EXPECT_EQ(products[0],
            (CatalogueProduct{kShield, "https://dl.example/shield.exe", "{S}", Indices{0, 2}, ""}));
  // No AREAS entry: no areas.
  EXPECT_EQ(products[1],
            (CatalogueProduct{kGuard, "https://dl.example/guard/setup.exe", "{G}", Indices{}, ""}));
  // The language suffix matches regardless of case, so "EN" picks the GUID-en value over the plain
  // one.
  EXPECT_EQ(ProductsOf("SHIELD.URL * u\nSHIELD.GUID-en * {S-en}\nSHIELD.GUID * {S}", "EN")[0].guid,
            "{S-en}");
}

TEST(CatalogueBuild, AreaListsAndHashes) {
  struct Case {
    std::string lines;
    Indices areas;
    std::string sha256;
    bool malformed;
  };
  // Each case adds lines after a SHIELD URL. Unknown area names such as Nowhere or the lowercase
  // device are dropped, and text order is kept (Business 5 before Family 3); in "Data;Device" only
  // Data counts. Uppercase hex is lowered, a sha256: prefix in either case is removed, and an -fr
  // hash is ignored for en. A wrong length (63 or 65 characters), a non-hex character or another
  // prefix leaves sha256 empty and sets sha256Malformed, while areas still load.
  const Case cases[] = {
      {"SHIELD.AREAS * Device,,Money", {0, 2}, "", false},
      {"SHIELD.AREAS * ,Business,Nowhere,device,Family,", {5, 3}, "", false},
      {"SHIELD.AREAS * Data;Device", {4}, "", false},
      {"SHIELD.SHA256 * " + kHash, {}, kHash, false},
      {"SHIELD.SHA256 * " + std::string(64, 'F'), {}, std::string(64, 'f'), false},
      {"SHIELD.SHA256-fr * " + kHash, {}, "", false},
      {"SHIELD.SHA256 * sha256:" + kDigitHash, {}, kDigitHash, false},
      {"SHIELD.SHA256 * SHA256:" + kHash, {}, kHash, false},
      // A malformed hash keeps the product listed, marked so that its
      // installer is never run.
      {"SHIELD.SHA256 * " + std::string(63, 'a'), {}, "", true},
      {"SHIELD.SHA256 * " + std::string(63, 'a') + "g", {}, "", true},
      {"SHIELD.SHA256 * sha256:" + std::string(63, 'a'), {}, "", true},
      {"SHIELD.SHA256 * sha257:" + kHash, {}, "", true},
      {"SHIELD.SHA256 * md5:" + kHash, {}, "", true},
      {"SHIELD.AREAS * Money\nSHIELD.SHA256 * " + kHash + "0", {2}, "", true},
  };
  for (const Case& c : cases) {
    const auto products = ProductsOf("SHIELD.URL * u\n" + c.lines, "en");
    ASSERT_EQ(products.size(), 1u) << c.lines;
    EXPECT_EQ(products[0].areas, c.areas) << c.lines;
    EXPECT_EQ(products[0].sha256, c.sha256) << c.lines;
    EXPECT_EQ(products[0].sha256Malformed, c.malformed) << c.lines;
  }
  // The product list, and so the page, is the same as without the typo.
  EXPECT_EQ(IndicesOf(ProductsOf("SHIELD.URL * u\nSHIELD.SHA256 * typo\nGUARD.URL * g", "en")),
            (Indices{kShield, kGuard}));
}

TEST(CatalogueBuild, FailedLoadLeavesTheListUntouched) {
  std::vector<CatalogueProduct> products{{0, "keep", "", {}, ""}};
  // BuildCatalogueProducts replaces the list only after a successful load, so a loader returning
  // false keeps the old single entry.
  EXPECT_FALSE(BuildCatalogueProducts([](VerInfo&) { return false; }, "en", products));
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0].url, "keep");
  // Invalid UTF-8 loads nothing: no products.
  EXPECT_FALSE(BuildCatalogueProducts(
      [](VerInfo& v) { return LoadCatalogueText("SHIELD.URL * u\xFF", v); }, "en", products));
  // An empty text counts as a successful load with nothing in it, so the list is replaced by an
  // empty one.
  EXPECT_TRUE(
      BuildCatalogueProducts([](VerInfo& v) { return LoadCatalogueText("", v); }, "en", products));
  EXPECT_TRUE(products.empty());
  // The run's shared catalogue: none loaded leaves the list as it is.
  products = {{0, "keep", "", {}, ""}};
  // ParseCatalogue gives a shared catalogue object. One built from invalid text makes the build
  // fail and leaves the list alone; a good one replaces the list with its two products.
  EXPECT_FALSE(BuildCatalogueProducts(ParseCatalogue("SHIELD.URL * u\xFF").get(), "en", products));
  ASSERT_EQ(products.size(), 1u);
  const auto shared = ParseCatalogue("SHIELD.URL * u\nGUARD.URL * g");
  EXPECT_TRUE(BuildCatalogueProducts(shared.get(), "en", products));
  EXPECT_EQ(products.size(), 2u);
}

TEST(CatalogueBuild, LocalInstallerName) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The local name is NorvaneInstaller_ followed by the text after the URL's last slash. That is
  // the whole URL when there is no slash, and nothing when the URL ends with one.
  const Case cases[] = {
      {"https://dl.example/shield/setup.exe", "NorvaneInstaller_setup.exe"},
      {"setup.exe", "NorvaneInstaller_setup.exe"},
      {"https://dl.example/dir/", "NorvaneInstaller_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalInstallerName({kShield, c.url, "", {}, ""}), c.name);
  }
}

// A product per suite member and two others, with these areas.
std::vector<CatalogueProduct> SelectionProducts() {
  // AreaMap stores positions in this list, not product indices: Device maps to positions 0, 3, 4
  // and 5.
  return {
      {0, "u0", "g0", {kDeviceArea, 4}, ""},        // vault: Device, Data
      {kFortress, "u1", "g1", {1}, ""},             // Privacy
      {3, "u3", "g3", {3}, ""},                     // patcher: Family
      {kShield, "u5", "g5", {kDeviceArea, 2}, ""},  // Device, Money
      {kGuard, "u6", "g6", {kDeviceArea, 3}, ""},   // Device, Family
      {kScout, "u7", "g7", {kDeviceArea, 2}, ""},   // Device, Money
  };
}

TEST(CatalogueSelection, InitialState) {
  RecordingNotificator notificator;
  CatalogueModel model(SelectionProducts(), &notificator);
  // After InitSelection nothing is selected and nothing is sent. Every area starts at state 0
  // except Business, which starts at 2. Business has no AreaMap entry because no product lists it.
  model.InitSelection();
  ASSERT_EQ(model.Areas().size(), 6u);
  for (std::int32_t i = 0; i < kAreaCount; ++i) {
    EXPECT_EQ(model.Areas()[static_cast<std::size_t>(i)],
              (AreaState{i, i == kBusinessArea ? 2 : 0, false}));
  }
  ASSERT_EQ(model.ProductStates().size(), 6u);
  EXPECT_EQ(model.ProductStates()[1], (ProductState{kFortress, 0, {1}}));
  EXPECT_EQ(model.AreaMap().at(kDeviceArea), (std::vector<std::size_t>{0, 3, 4, 5}));
  EXPECT_EQ(model.AreaMap().count(kBusinessArea), 0u);
  EXPECT_TRUE(model.SelectedProducts().empty());
  EXPECT_TRUE(notificator.calls.empty());
}

TEST(CatalogueSelection, OperationSequences) {
  struct Op {
    char what;  // 'A' check area, 'a' uncheck area, 'P' check product, 'p' uncheck product
    const char* name;
  };
  struct Case {
    const char* title;
    std::vector<Op> ops;
    Indices selected;
  };
  // Checking Device adds vault, and of the suite products in Device only shield, the best ranked
  // there. Unchecking a suite product falls back one step: guard to scout, shield to guard,
  // fortress to shield, and scout to nothing. Names are case-sensitive. An unknown area name still
  // recomputes from the checked areas, which drops vault since no area is checked, while an
  // unknown product name leaves the selection as it was.
  const Case cases[] = {
      {"an area keeps only the best suite product", {{'A', "Device"}}, {0, kShield}},
      {"checking a suite product unchecks the others",
       {{'A', "Device"}, {'P', "guard"}},
       {0, kGuard}},
      {"unchecking guard falls back to scout", {{'P', "guard"}, {'p', "guard"}}, {kScout}},
      {"guard checked over shield, then unchecked",
       {{'P', "shield"}, {'P', "guard"}, {'p', "guard"}},
       {kScout}},
      {"unchecking scout checks nothing", {{'P', "scout"}, {'p', "scout"}}, {}},
      {"fallback happens even when not checked before", {{'p', "shield"}}, {kGuard}},
      {"fortress falls back to shield", {{'p', "fortress"}}, {kShield}},
      {"vault has no fallback", {{'P', "vault"}, {'p', "vault"}}, {}},
      {"fortress ranks first in an area recompute",
       {{'A', "Privacy"}, {'A', "Money"}},
       {kFortress}},
      {"an area change drops single choices outside checked areas",
       {{'P', "patcher"}, {'A', "Money"}, {'P', "vault"}, {'a', "Data"}},
       {kShield}},
      {"an area change keeps products of checked areas",
       {{'A', "Family"}, {'P', "vault"}, {'a', "Money"}},
       {3, kGuard}},
      {"unknown names change nothing but still recompute",
       {{'P', "vault"}, {'P', "Vault"}, {'A', "device"}},
       {}},
      {"unknown product id leaves the selection", {{'P', "vault"}, {'P', "nothing"}}, {0}},
      {"business counts like any area", {{'A', "Business"}}, {}},
  };
  for (const Case& c : cases) {
    RecordingNotificator notificator;
    CatalogueModel model(SelectionProducts(), &notificator);
    model.InitSelection();
    Strings expectedCalls;
    for (const Op& op : c.ops) {
      switch (op.what) {
        case 'A':
          model.CheckAreaById(op.name);
          break;
        case 'a':
          model.UncheckAreaById(op.name);
          break;
        case 'P':
          model.CheckProductById(op.name);
          break;
        default:
          model.UncheckProductById(op.name);
          break;
      }
      // Every operation, even one naming nothing known, must send exactly one CollectionChanged:
      // to AreaAPI for area operations, to ProductAPI for product ones.
      expectedCalls.push_back(op.what == 'A' || op.what == 'a' ? "AreaAPI.CollectionChanged()"
                                                               : "ProductAPI.CollectionChanged()");
    }
    EXPECT_EQ(model.SelectedProducts(), c.selected) << c.title;
    EXPECT_EQ(notificator.calls, expectedCalls) << c.title;
  }
}

TEST(CatalogueSelection, BusinessStateAndTheDeviceMarkInTheSnapshot) {
  // The test expects the model to work with no notificator at all.
  CatalogueModel model(SelectionProducts(), nullptr);
  model.InitSelection();
  model.CheckAreaById("Business");
  // Checking Business moves it from its starting state 2 to 1, and unchecking gives 0, so 2 is not
  // reached again by these calls.
  EXPECT_EQ(model.Areas()[kBusinessArea].state, 1);
  model.UncheckAreaById("Business");
  EXPECT_EQ(model.Areas()[kBusinessArea].state, 0);

  // The snapshot marks Device with protectAnother while the model's own Areas() stays unmarked, so
  // the mark exists only in the copy handed out.
  const std::vector<AreaState> snapshot = model.AreaSnapshot();
  for (const AreaState& area : snapshot) {
    EXPECT_EQ(area.protectAnother, area.areaIndex == kDeviceArea);
  }
  EXPECT_FALSE(model.Areas()[kDeviceArea].protectAnother);
  EXPECT_EQ(model.ProductSnapshot(), model.ProductStates());
}

TEST(CatalogueSelection, SuiteRulesSkipMembersThatAreNotListed) {
  // No GUARD: SHIELD falls back to nothing; exclusivity ignores the gap.
  std::vector<ProductState> list{{kShield, 1, {}}, {kScout, 1, {}}, {0, 1, {}}};
  // Ranking from GUARD's place, SCOUT is kept and SHIELD is unchecked; vault is outside the suite
  // and untouched.
  CatalogueModel::SuiteExclusive(list, kGuard);  // from GUARD's rank: SCOUT wins
  EXPECT_EQ(list[0].state, 0);
  EXPECT_EQ(list[1].state, 1);
  EXPECT_EQ(list[2].state, 1);
  list[1].state = 0;
  // SHIELD's fallback is GUARD, which is not listed, so nothing is checked in its place and scout
  // stays at 0.
  CatalogueModel::SuiteFallback(list, kShield);
  EXPECT_EQ(list[1].state, 0);
  CatalogueModel::SuiteExclusive(list, 0);  // not a suite product
  EXPECT_EQ(list[2].state, 1);
}

TEST(CatalogueSelection, RecomputeOnAScratchListLeavesTheModel) {
  CatalogueModel model(SelectionProducts(), nullptr);
  model.InitSelection();
  model.CheckAreaById("Device");
  model.CheckProductById("guard");
  std::vector<ProductState> scratch{{7, 1, {}}};
  // RecomputeProducts rebuilds the given list from the checked areas alone, replacing its one
  // stray entry with all six products. The explicit guard choice is not carried over into it, and
  // the model's own selection stays {vault, guard}.
  model.RecomputeProducts(scratch);
  ASSERT_EQ(scratch.size(), 6u);
  EXPECT_EQ(scratch[3].state, 1);  // SHIELD wins again from the areas alone
  EXPECT_EQ(scratch[4].state, 0);
  EXPECT_EQ(model.SelectedProducts(), (Indices{0, kGuard}));
}

}  // namespace
}  // namespace bright_setup
