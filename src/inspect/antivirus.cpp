/*
 * Turns the system's inventory of security products into one antivirus report.
 * DetectAntivirusProducts asks an InspectionSource for the two newer Security Center lists, and
 * for the older list only when neither of those could be read. Each row becomes an
 * AntivirusProduct whose brand comes from a keyword in its display name. Newer rows also get a
 * publisher and version from ProductVersionLookup, which reads uninstall entries or installed
 * products. BuildAntivirusReport condenses the list into one report, and AntivirusDetectorThread
 * runs the whole path on its own thread, handing its CancelFlag to the source so that a stop
 * reaches each query.
 */
#include "inspect/antivirus.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "support/ascii.h"
#include "support/registry.h"

namespace QuickKit {
namespace {

// Indexed by the brand's value.
constexpr std::string_view kBrandNames[] = {
#define NORVANE_BRAND_NAME(name) #name,
    NORVANE_ANTIVIRUS_BRANDS(NORVANE_BRAND_NAME)
#undef NORVANE_BRAND_NAME
};

// A keyword must be upper case, because ClassifyAntivirusBrand upper-cases only the display name;
// a keyword with a lower-case letter would never match.
struct BrandKeyword {
  std::string_view keyword;  // upper case
  AntivirusBrand brand;
};

// Searched in this order: the first keyword found decides.
constexpr BrandKeyword kBrandKeywordTable[] = {
    {"WINDOWS DEFENDER", AntivirusBrand::Microsoft},
    {"MICROSOFT", AntivirusBrand::Microsoft},
    {"NORVANE", AntivirusBrand::Norvane},
    {"AVAST!", AntivirusBrand::Avast},
    {"NORTON", AntivirusBrand::Symantec},
    {"SYMANTEC", AntivirusBrand::Symantec},
    {"AVG ", AntivirusBrand::AVG},
    {"MCAFEE", AntivirusBrand::McAfee},
    {"TREND MICRO", AntivirusBrand::TrendMicro},
    {"WEBROOT", AntivirusBrand::Webroot},
    {"SPYWARE DOCTOR", AntivirusBrand::Spyware},
    {"CYBERDEFENDER", AntivirusBrand::Cyberdefender},
    {"NOD32", AntivirusBrand::ESET},
    {"ESET ", AntivirusBrand::ESET},
    {"ZONEALARM", AntivirusBrand::ZoneAlarm},
    {"INTERNET SECURITY ANTI-VIRUS", AntivirusBrand::PCtools},
    {"AVIRA", AntivirusBrand::Avira},
    {"PANDA", AntivirusBrand::Panda},
    {"BITDEFENDER", AntivirusBrand::Bitdefender},
    {"VIPRE", AntivirusBrand::Vipre},
};

// Placeholder for a publisher or version that no lookup found. It is reported as it stands.
constexpr std::string_view kNoValue = " - ";

// The brands whose version is read from uninstall entries: the version
// value and the publisher's entries, each tried in order, a later hit
// overwriting an earlier one.
struct UninstallLookup {
  AntivirusBrand brand;
  // An empty entry marks an unused slot and is skipped by ProductVersionLookup.
  std::array<std::string_view, 2> entries;
};
// ProductVersionLookup checks this table first and returns once the brand is found here, even when
// no entry exists. A brand listed here never reaches the product lookups or the brand switch.
constexpr UninstallLookup kUninstallLookups[] = {
    {AntivirusBrand::Avast, {"Avast!", "Avast5"}},
    {AntivirusBrand::Symantec, {"NAV", "NIS"}},
    {AntivirusBrand::Webroot, {"{22E9CF2B-4063-4dab-A251-93FA46F7DECC}_is1", ""}},
    {AntivirusBrand::Spyware, {"Spyware Doctor", ""}},
    {AntivirusBrand::PCtools, {"PC Tools Internet Security", ""}},
    {AntivirusBrand::ZoneAlarm, {"ZoneAlarm Anti-virus", ""}},
    {AntivirusBrand::Panda, {"Panda Universal Agent Endpoint", ""}},
    {AntivirusBrand::Bitdefender, {"Bitdefender", ""}},
};

// The brands whose version and vendor come from the first installed
// product whose name begins with the text.
struct ProductLookup {
  AntivirusBrand brand;
  // Matched with StartsWith and taken literally.
  std::string_view nameStart;
};
constexpr ProductLookup kProductLookups[] = {
    {AntivirusBrand::ESET, "ESET"},
    {AntivirusBrand::Avira, "Avira"},
    {AntivirusBrand::Vipre, "VIPRE"},
};

// The first installed product that matches: its version and, when vendor
// is not null, its vendor. True when one was found.
bool LookUpProduct(InspectionSource& source, ProductNameMatch::Kind kind, std::string_view text,
                   std::string* version, std::string* vendor) {
  InstalledProduct found;
  // On failure, *version and *vendor are left untouched, so the caller's " - " defaults survive.
  if (!source.FindInstalledProduct({kind, std::string(text)}, &found)) return false;
  *version = found.version;
  // TrendMicro passes null here so that it can set a fixed publisher only on a hit.
  if (vendor != nullptr) *vendor = found.vendor;
  return true;
}

}  // namespace

// --- InspectionSource ---

bool InspectionSource::SecurityCenterProducts(SecurityCenterList list, std::vector<WmiRow>* rows) {
  // The stop flag given at construction goes to the query, so a cancelled thread ends the read
  // between rows.
  return ReadSecurityCenter(list, rows, m_stop);
}

bool InspectionSource::FindInstalledProduct(const ProductNameMatch& match,
                                            InstalledProduct* product) {
  return QuickKit::FindInstalledProduct(match, product, m_stop);
}

bool InspectionSource::ReadUninstallValue(std::string_view entry, std::string_view valueName,
                                          std::string* text) {
  // The entry is appended as a subkey of the uninstall key, for example kUninstallKeyPath + "\\X"
  // for entry "X".
  std::string path(kUninstallKeyPath);
  path += '\\';
  path += entry;
  // The 64-bit program reads its own view first, then the one 32-bit
  // installers register in.
  for (RegistryView view : {RegistryView::Native, RegistryView::Wow32}) {
    RegistryKey key;
    // A key missing from one view moves on to the next view instead of failing.
    if (FAILED(RegistryKey::Open(RegistryHive::LocalMachine, path, false, &key, view))) continue;
    RegistryValue value;
    if (FAILED(key.QueryValue(valueName, &value))) continue;
    // A value of any other type counts as absent, and the other view is still tried.
    if (value.type != RegistryType::String && value.type != RegistryType::ExpandString) continue;
    *text = value.text;
    // The first view holding a string value wins, and the later view is not consulted.
    return true;
  }
  return false;
}

// --- Rules ---

std::string_view AntivirusBrandName(AntivirusBrand brand) {
  const auto index = static_cast<std::int32_t>(brand);
  // A value cast from outside the enumerators, whether negative or past the last one, gets the
  // fixed error name instead of indexing past kBrandNames.
  if (index < 0 || static_cast<std::size_t>(index) >= std::size(kBrandNames)) {
    return "IncorrectAntivirusBrand";
  }
  return kBrandNames[static_cast<std::size_t>(index)];
}

AntivirusBrand ClassifyAntivirusBrand(std::string_view displayName) {
  // The keywords are ASCII: upper-casing ASCII letters is enough to find
  // them, and leaves other characters as they are.
  const std::string upper = AsciiUppered(displayName);
  for (const BrandKeyword& entry : kBrandKeywordTable) {
    // Order matters. "Norton Internet Security" upper-cases to "NORTON INTERNET SECURITY" and maps
    // to Symantec before the later "INTERNET SECURITY ANTI-VIRUS" keyword is tried. The trailing
    // space in "AVG " and "ESET " means a name that merely ends with those letters does not match.
    if (upper.find(entry.keyword) != std::string::npos) return entry.brand;
  }
  return AntivirusBrand::UnknownBrand;
}

std::uint32_t ParseProductState(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    // Any non-digit, including a sign or a space, gives 0, which reads as not enabled and up to
    // date. Digit strings past 2^32 wrap, since the arithmetic is unsigned.
    if (c < '0' || c > '9') return 0;
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

bool ProductStateEnabled(std::uint32_t productState) {
  // For example, "397568" parses to 0x61100: the masked flags are 0x1100, so the product is on,
  // and the low byte 0 means up to date.
  const std::uint32_t flags = productState & 0xFF00u;
  return flags == 0x1000u || flags == 0x1100u;
}

bool ProductStateUpToDate(std::uint32_t productState) { return (productState & 0xFFu) == 0; }

AntivirusProduct ProductFromSecurityCenter2(const WmiRow& row, InspectionSource& source) {
  AntivirusProduct product;
  product.displayName = row.Get("displayName");
  // An absent productState reads as "", which parses to 0.
  const std::uint32_t state = ParseProductState(row.Get("productState"));
  product.upToDate = ProductStateUpToDate(state);
  product.enabled = ProductStateEnabled(state);
  // The brand must be set before the lookup, because ProductVersionLookup chooses where to look by
  // brand.
  product.brand = ClassifyAntivirusBrand(product.displayName);
  ProductVersionLookup(product.brand, product.displayName, source, &product.publisher,
                       &product.version);
  return product;
}

AntivirusProduct ProductFromSecurityCenter(const WmiRow& row) {
  AntivirusProduct product;
  product.displayName = row.Get("displayName");
  product.publisher = row.Get("companyName");
  product.version = row.Get("versionNumber");
  // ConvertRow writes a boolean property as exactly "true" or "false", so any other text counts as
  // false.
  product.upToDate = row.Get("productUptoDate") == "true";
  product.enabled = row.Get("onAccessScanningEnabled") == "true";
  product.brand = ClassifyAntivirusBrand(product.displayName);
  return product;
}

void ProductVersionLookup(AntivirusBrand brand, std::string_view displayName,
                          InspectionSource& source, std::string* publisher, std::string* version) {
  *publisher = std::string(kNoValue);
  *version = std::string(kNoValue);

  for (const UninstallLookup& lookup : kUninstallLookups) {
    if (lookup.brand != brand) continue;
    for (std::string_view entry : lookup.entries) {
      if (entry.empty()) continue;
      // The results are ignored on purpose. A failed read keeps the previous text, so a later
      // entry that exists overwrites an earlier one, while a missing one leaves it.
      source.ReadUninstallValue(entry, "DisplayVersion", version);
      source.ReadUninstallValue(entry, "Publisher", publisher);
    }
    return;
  }
  for (const ProductLookup& lookup : kProductLookups) {
    if (lookup.brand == brand) {
      LookUpProduct(source, ProductNameMatch::Kind::StartsWith, lookup.nameStart, version,
                    publisher);
      return;
    }
  }

  switch (brand) {
    case AntivirusBrand::Norvane:
      // The display name comes from the system's inventory; the lookup
      // matches it literally, whatever quotes or wildcards it holds.
      LookUpProduct(source, ProductNameMatch::Kind::Contains, displayName, version, publisher);
      break;
    case AntivirusBrand::AVG: {
      static constexpr std::string_view kVersionEntries[] = {"AVG9Uninstall", "AVG8Uninstall",
                                                             "AVG7Uninstall"};
      // Entries are tried newest first, and the first one with a DisplayName decides the version.
      // A name of four characters or fewer gives an empty version.
      for (std::string_view entry : kVersionEntries) {
        std::string name;
        if (source.ReadUninstallValue(entry, "DisplayName", &name)) {
          // "AVG 9.0" gives "9.0".
          *version = name.size() > 4 ? name.substr(4) : std::string();
          break;
        }
      }
      // Entries are read oldest first, so the newest entry that has a Publisher is the one that
      // remains.
      for (std::string_view entry : {"AVG7Uninstall", "AVG8Uninstall", "AVG9Uninstall"}) {
        source.ReadUninstallValue(entry, "Publisher", publisher);
      }
      break;
    }
    case AntivirusBrand::McAfee: {
      std::string major(kNoValue);
      source.ReadUninstallValue("MSC", "VersionMajor", &major);
      std::string minor = major;
      // When both values exist, for example VersionMajor "10" and VersionMinor "2", the version
      // becomes "10.2".
      source.ReadUninstallValue("MSC", "VersionMinor", &minor);
      *version = major + "." + minor;
      source.ReadUninstallValue("MSC", "Publisher", publisher);
      break;
    }
    case AntivirusBrand::TrendMicro:
      if (LookUpProduct(source, ProductNameMatch::Kind::StartsWith, "Trend Micro Internet Security",
                        version, nullptr)) {
        *publisher = "Trend Micro Inc.";
      }
      break;
    case AntivirusBrand::Microsoft:
      // An empty version keeps BuildAntivirusReport from appending ":" and a version to the
      // description.
      version->clear();
      *publisher = "Microsoft";
      break;
    // Every other brand keeps the " - " placeholders.
    default:
      break;
  }
}

std::vector<AntivirusProduct> DetectAntivirusProducts(InspectionSource& source,
                                                      const CancelFlag* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->IsCancelled(); };
  std::vector<AntivirusProduct> products;
  std::vector<WmiRow> rows;
  // A readable but empty AntiVirus list counts as found, so AntiSpyware is tried only when the
  // first list could not be read at all.
  bool found = source.SecurityCenterProducts(SecurityCenterList::AntiVirus, &rows);
  if (!found && !stopped()) {
    found = source.SecurityCenterProducts(SecurityCenterList::AntiSpyware, &rows);
  }
  if (found) {
    for (const WmiRow& row : rows) {
      // A stop between rows returns a partial list. Run discards it.
      if (stopped()) break;
      products.push_back(ProductFromSecurityCenter2(row, source));
    }
    return products;
  }
  if (stopped()) return products;
  // Drops any rows that a failed read kept, so they do not mix with rows of the older form.
  rows.clear();
  if (source.SecurityCenterProducts(SecurityCenterList::OlderAntiVirus, &rows)) {
    // Older rows get no lookup, and no stop check is made between them.
    for (const WmiRow& row : rows) products.push_back(ProductFromSecurityCenter(row));
  }
  return products;
}

AntivirusReport BuildAntivirusReport(const std::vector<AntivirusProduct>& products) {
  AntivirusReport report;
  if (products.empty()) {
    report.brandName = std::string(AntivirusBrandName(AntivirusBrand::NotProtected));
    return report;
  }
  const AntivirusProduct& first = products.front();
  report.brandName = std::string(AntivirusBrandName(first.brand));
  report.description = first.displayName;
  // For example, "X" with version "1.2" gives "X:1.2".
  if (!first.version.empty()) report.description += ":" + first.version;
  for (const AntivirusProduct& product : products) {
    // Each flag is true when any product has it, not just the first product.
    report.enabled = report.enabled || product.enabled;
    report.upToDate = report.upToDate || product.upToDate;
  }
  return report;
}

// --- AntivirusDetectorThread ---

AntivirusDetectorThread::AntivirusDetectorThread(ReportCallback report, InspectionSource* source)
    : m_report(std::move(report)), m_source(source) {}

AntivirusDetectorThread::~AntivirusDetectorThread() {
  // The stop is requested before joining, so Join waits only for the current query slice or row
  // instead of a full detection.
  RequestStop();
  Join();
}

std::uint32_t AntivirusDetectorThread::Run() {
  // A system source is built on each run with this thread's stop flag. It is used only when no
  // source was given.
  InspectionSource systemSource(&m_stop);
  InspectionSource& source = m_source != nullptr ? *m_source : systemSource;
  const std::vector<AntivirusProduct> products = DetectAntivirusProducts(source, &m_stop);
  // A detection cut short reports nothing: its result would be partial.
  if (m_stop.IsCancelled()) return 0;
  // An empty callback is allowed, and the report is then dropped.
  if (m_report) m_report(BuildAntivirusReport(products));
  return 0;
}

}  // namespace QuickKit
