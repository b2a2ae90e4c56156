/*
 * Runs the installer's catalogue code from the command line on a file. RunCatalogueTool handles
 * help and dispatches to Check, Find or Select. Each of these loads the file through LoadFile,
 * which reads raw bytes with ReadFile, decodes them with LoadCatalogueText, and turns any failure
 * into a single diagnostic line. Check then validates hash values and warns about unverified
 * downloads. Find looks up one entry and prints it as JSON. Select replays page operations on a
 * CatalogueModel and prints the documents the page would get.
 */
#include "catalogue_tool.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "bridge/ui_documents.h"
#include "catalogue/catalogue_model.h"
#include "catalogue/catalogue_tables.h"
#include "catalogue/catalogue_text.h"
#include "support/ascii.h"
#include "support/json.h"

namespace {

using namespace bright_setup;

// Returned for wrong arguments. It has the same value as kNotLoaded, so a caller cannot tell a
// usage error from a load failure by exit code alone.
constexpr int kUsageError = 2;
constexpr int kNotLoaded = 2;

constexpr const char* kHelp =
    R"(Usage:
  norvane-catalogue check FILE
  norvane-catalogue find FILE KEY [--lang L]... [--version V]
  norvane-catalogue select FILE [--lang L] [OP]...
  norvane-catalogue --help

Reads a catalogue file (verinfo.txt) as bytes and decodes it exactly as the
installer decodes a downloaded catalogue: UTF-8, a leading byte-order mark
(any first character above U+00FF) dropped, then parsed.

check FILE
  Exit 0 and "ok: N entries" when the catalogue loads (N entries, comment
  lines not counted), after a line "FILE:LINE:COLUMN: warning: REASON" for
  each product URL that is not https of a product without a CODE.SHA256. Exit 1 and "FILE:LINE:COLUMN: error: REASON" on a
  grammar error or a value the installer cannot use (a CODE.SHA256 that is
  not a SHA-256: that product would never be installed), or "FILE: error:
  REASON" when the failure has no position (an HTML page, bad UTF-8, a
  number out of range, an unreadable file).

find FILE KEY [--lang L]... [--version V]
  Looks KEY up as the installer does: the first entry of that key whose
  version starts with V and whose languages include every L. Exit 0 and the
  entry as one line of compact JSON with the members name, version,
  anyVersion, languages, values and extraValues; exit 1 when nothing fits;
  exit 2 when the catalogue does not load. Without --lang the user's
  interface language is asked for; without --version, 1.0.0. V is dotted
  numbers, for example 2.0.

select FILE [--lang L] [OP]...
  Builds the product list and the selection as the installer does at start,
  applies each OP in order, then prints the area collection document exactly
  as the page receives it, a line "--", the product collection document, a
  line "--", and the ids of the selected products in installation order, one
  per line. Exit 2 when the catalogue does not load. Each OP is one of
    +area:NAME     -area:NAME     (check / uncheck an area, e.g. +area:Device)
    +product:ID    -product:ID    (check / uncheck a product, e.g. +product:shield)
  with names as the page sends them (case-sensitive).

Wrong arguments exit with 2 and a message on the error stream.
)";

// Writes the message and a pointer to --help on the error stream, then returns kUsageError so
// callers can `return Usage(...)` directly.
int Usage(std::ostream& err, const std::string& message) {
  err << "norvane-catalogue: " << message << "\n"
      << "Try 'norvane-catalogue --help'.\n";
  return kUsageError;
}

enum class ReadResult { kRead, kCannotRead, kNotAFile };

ReadResult ReadFile(const std::string& path, std::string& bytes) {
  // path is UTF-8: never handed to the ANSI file functions of Windows.
  const std::filesystem::path name(
      std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  // A folder opens as an empty stream on Linux, and a device or a pipe
  // reads as whatever it gives: only a regular file (or a link to one) is
  // a catalogue.
  std::error_code error;
  // The error_code overload does not throw. A missing path reports not_found, which is mapped to
  // "cannot read" rather than "not a regular file".
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (status.type() == std::filesystem::file_type::not_found) return ReadResult::kCannotRead;
  // If status failed for another reason, the type check is skipped and the open below decides. An
  // inaccessible path then usually ends as kCannotRead.
  if (!error && !std::filesystem::is_regular_file(status)) return ReadResult::kNotAFile;
  std::ifstream file(name, std::ios::binary);
  if (!file) return ReadResult::kCannotRead;
  std::ostringstream content;
  content << file.rdbuf();
  // Only bad() counts as failure here: reaching end of file sets eof/fail bits, and that is the
  // normal end of a read. `bytes` is untouched unless the whole read succeeds.
  if (file.bad()) return ReadResult::kCannotRead;
  bytes = content.str();
  return ReadResult::kRead;
}

// Loads the file as the installer loads a download; on failure the one-line
// diagnostic is left in `diagnostic`.
bool LoadFile(const std::string& path, VerInfo& verInfo, std::string& diagnostic) {
  std::string bytes;
  switch (ReadFile(path, bytes)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotRead:
      diagnostic = path + ": error: cannot read the file";
      return false;
    case ReadResult::kNotAFile:
      diagnostic = path + ": error: not a regular file";
      return false;
  }
  if (LoadCatalogueText(bytes, verInfo)) return true;
  const VerInfoParseError& error = verInfo.LastError();
  std::ostringstream line;
  line << path;
  if (error.line != 0) line << ':' << error.line << ':' << error.column;
  line << ": error: " << error.reason;
  diagnostic = line.str();
  return false;
}

// Accepts only dotted decimal numbers: "2.0" gives {2, 0}. "", "2.", ".2", "2..0", "2.x" and any
// part above INT32_MAX give nullopt.
std::optional<std::vector<std::int32_t>> ParseVersion(const std::string& text) {
  std::vector<std::int32_t> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t dot = text.find('.', begin);
    const std::string part =
        text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
    // The ten-digit cap keeps the int64 accumulator below 10^10, so it cannot overflow before the
    // INT32_MAX check.
    if (part.empty() || part.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return std::nullopt;
    parts.push_back(static_cast<std::int32_t>(value));
    if (dot == std::string::npos) return parts;
    begin = dot + 1;
  }
}

QuickKit::JsonNode StringArray(const char* name, const std::vector<std::string>& items) {
  QuickKit::JsonNode array(QuickKit::JsonArray);
  array.SetName(name);
  for (const std::string& item : items) array.Append(QuickKit::JsonNode("", item));
  return array;
}

// Member order is name, version (as numbers), anyVersion, languages, values and extraValues,
// written as one compact line.
std::string EntryJson(const VerInfoEntry& entry) {
  QuickKit::JsonNode object(QuickKit::JsonObject);
  object.Append(QuickKit::JsonNode("name", entry.name));
  QuickKit::JsonNode version(QuickKit::JsonArray);
  version.SetName("version");
  for (std::uint16_t part : entry.m_versionParts) version.Append(QuickKit::JsonNode("", part));
  object.Append(version);
  object.Append(QuickKit::JsonNode::MakeBool("anyVersion", entry.anyVersion));
  object.Append(StringArray("languages", entry.languages));
  object.Append(StringArray("values", entry.values));
  object.Append(StringArray("extraValues", entry.extraValues));
  return object.WriteCompact();
}

// The first entry, in file order, whose value the installer reads but
// cannot use; false when there is none.
bool FindUnusableValue(const VerInfo& verInfo, std::size_t& entryIndex, std::string& reason) {
  const std::vector<VerInfoEntry>& entries = verInfo.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each entry is compared against every product's hash key. A valid hash ends the product loop
    // for this entry. The first hash entry whose value Sha256FromCatalogue rejects (returns empty)
    // is reported, and scanning stops there.
    for (std::int32_t product = 0; product < kProductCount; ++product) {
      if (entries[i].name != ProductHashKey(product)) continue;
      // Uses only the first value of the entry, which is the one checked as the SHA-256.
      if (!Sha256FromCatalogue(entries[i].values.front()).empty()) break;
      entryIndex = i;
      reason = entries[i].name +
               " is not a SHA-256 (64 hex digits, optionally after \"sha256:\"); the installer "
               "would never run this product";
      return true;
    }
  }
  return false;
}

// Every product URL that is not https, of a product without a SHA-256 in
// the file: nothing would notice a download changed on its way. A warning,
// not an error: the installer still runs such a product.
void WarnUncheckedDownloads(const VerInfo& verInfo, const std::string& path, std::ostream& out) {
  const std::vector<VerInfoEntry>& entries = verInfo.Entries();
  // A product is only warned about when no entry at all carries its hash key. Once a hash is
  // present, even plain http URLs pass silently.
  for (std::int32_t product = 0; product < kProductCount; ++product) {
    const std::string urlKey = std::string(ProductDisplayCode(product)) + ".URL";
    const std::string hashKey = ProductHashKey(product);
    bool hasHash = false;
    for (const VerInfoEntry& entry : entries) hasHash = hasHash || entry.name == hashKey;
    if (hasHash) continue;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name != urlKey ||
          QuickKit::StartsWithIgnoringAsciiCase(entries[i].values.front(), "https://")) {
        continue;
      }
      // ValuePositions is indexed in step with Entries, so i locates this entry's value in the
      // file.
      const VerInfoTextPosition& at = verInfo.ValuePositions()[i];
      out << path << ':' << at.line << ':' << at.column << ": warning: " << urlKey
          << " is not https and there is no " << hashKey
          << "; a download changed on its way would not be noticed\n";
    }
  }
}

// args[1] is the FILE. RunCatalogueTool has already checked that there are exactly two arguments.
// Diagnostics go to `out`, not `err`, and a load failure exits 1 here, unlike find and select.
int Check(const std::vector<std::string>& args, std::ostream& out) {
  VerInfo verInfo;
  std::string diagnostic;
  const std::string& path = args[1];
  if (!LoadFile(path, verInfo, diagnostic)) {
    out << diagnostic << "\n";
    return 1;
  }
  std::size_t entry = 0;
  std::string reason;
  // Runs before the warnings, so a failing catalogue prints only its single error line and never
  // any warnings.
  if (FindUnusableValue(verInfo, entry, reason)) {
    const VerInfoTextPosition& at = verInfo.ValuePositions()[entry];
    out << path << ':' << at.line << ':' << at.column << ": error: " << reason << "\n";
    return 1;
  }
  WarnUncheckedDownloads(verInfo, path, out);
  out << "ok: " << verInfo.Entries().size() << " entries\n";
  return 0;
}

int Find(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  std::vector<std::string> languages;
  // Defaults to kRequestedVersion. A later --version replaces it, so the last one given wins.
  std::vector<std::int32_t> version = kRequestedVersion;
  // Starts at 1 because args[0] is the command name. Options and positionals may be mixed in any
  // order.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--lang" || args[i] == "--version") {
      if (i + 1 >= args.size()) return Usage(err, args[i] + " needs a value");
      const std::string& value = args[++i];
      // args[i - 1] is the option name, since i was already advanced past its value.
      if (args[i - 1] == "--lang") {
        languages.push_back(value);
      } else if (auto parsed = ParseVersion(value)) {
        version = *parsed;
      } else {
        return Usage(err, "--version takes dotted numbers, not '" + value + "'");
      }
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return Usage(err, "find takes FILE and KEY");
  // Several --lang values are all kept, so the matched entry must list every one of them. Only
  // when none is given does the interface language fill in.
  if (languages.empty()) languages.push_back(CatalogueLanguage());

  VerInfo verInfo;
  std::string diagnostic;
  if (!LoadFile(positional[0], verInfo, diagnostic)) {
    err << diagnostic << "\n";
    return kNotLoaded;
  }
  VerInfoEntry entry;
  // When nothing matches, exit 1 with nothing printed on either stream.
  if (!verInfo.Find(positional[1], languages, version, entry)) return 1;
  out << EntryJson(entry) << "\n";
  return 0;
}

int Select(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> file;
  std::optional<std::string> language;
  std::vector<std::string> ops;
  // The first argument that is not --lang is taken as FILE. Every later one must carry an op
  // prefix. Ops are checked before the file is read, so a bad op exits 2 without loading.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--lang") {
      if (i + 1 >= args.size()) return Usage(err, "--lang needs a value");
      if (language) return Usage(err, "select takes one --lang");
      language = args[++i];
    } else if (!file) {
      file = arg;
    } else if (arg.rfind("+area:", 0) == 0 || arg.rfind("-area:", 0) == 0 ||
               arg.rfind("+product:", 0) == 0 || arg.rfind("-product:", 0) == 0) {
      ops.push_back(arg);
    } else {
      return Usage(err, "unknown operation '" + arg + "'");
    }
  }
  if (!file) return Usage(err, "select takes FILE");

  std::vector<CatalogueProduct> products;
  std::string diagnostic;
  // BuildCatalogueProducts is handed a loader rather than a VerInfo. The lambda captures
  // `diagnostic` by reference, so a load failure inside it leaves the message here for the branch
  // below.
  const bool loaded =
      BuildCatalogueProducts([&](VerInfo& verInfo) { return LoadFile(*file, verInfo, diagnostic); },
                             language ? *language : CatalogueLanguage(), products);
  if (!loaded) {
    err << diagnostic << "\n";
    return kNotLoaded;
  }
  CatalogueModel model(products, nullptr);
  // The start-up selection is set before any op runs, so ops act as changes to the installer's
  // default state.
  model.InitSelection();
  for (const std::string& op : ops) {
    // Anything not starting with '+' unchecks. For "+area:Device", colon is 5, characters 1 to 4
    // are "area" and the name is "Device". For "-product:shield", "product" is not "area", so the
    // product branch runs with "shield".
    const bool check = op[0] == '+';
    const std::size_t colon = op.find(':');
    const std::string name = op.substr(colon + 1);
    if (op.compare(1, colon - 1, "area") == 0) {
      check ? model.CheckAreaById(name) : model.UncheckAreaById(name);
    } else {
      check ? model.CheckProductById(name) : model.UncheckProductById(name);
    }
  }
  out << AreaCollectionDocument(model.AreaSnapshot()) << "\n--\n"
      << ProductCollectionDocument(model.ProductSnapshot()) << "\n--\n";
  // SelectedProducts yields indexes in installation order; ProductId maps each index to the id the
  // page uses.
  for (std::int32_t index : model.SelectedProducts()) out << ProductId(index) << "\n";
  return 0;
}

}  // namespace

// args excludes the program name, and args[0] is the command.
int RunCatalogueTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // --help or -h anywhere wins before any validation. For example, "find x --help" prints the help
  // and exits 0.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out << kHelp;
      return 0;
    }
  }
  if (args.empty()) return Usage(err, "no command given");
  const std::string& command = args[0];
  if (command == "check") {
    // The argument count is checked here because Check reads args[1] without checking it.
    if (args.size() != 2) return Usage(err, "check takes one FILE");
    return Check(args, out);
  }
  if (command == "find") return Find(args, out, err);
  if (command == "select") return Select(args, out, err);
  return Usage(err, "unknown command '" + command + "'");
}
