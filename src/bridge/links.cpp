/*
 * Maps page identifiers to catalogue keys, reads their values from the shared catalogue in the
 * user's language, and passes them to the shell only after a scheme check. The free helpers build
 * keys, decode "%20" and fill e-mail templates with a percent-encoded address. CatalogueLinks
 * combines them: Find reads whatever catalogue SetCatalogue last handed over, and Open applies
 * IsOpenableAddress before the shell sees anything. Until a non-null catalogue is set every Find
 * fails, so only GetSharingValue("link") yields text (the default landing address) and every Open…
 * call returns false.
 */
#include "bridge/links.h"

#include <algorithm>
#include <utility>

#include "catalogue/catalogue_model.h"
#include "catalogue/catalogue_tables.h"
#include "support/ascii.h"
#include "support/text.h"

namespace bright_setup {
namespace {

constexpr std::string_view kEncodedBlank = "%20";
constexpr std::string_view kEmailPlaceholder = "<email>";

// Checks decoded code points (C0, DEL and the C1 range), unlike KindOfAddress, which checks raw
// bytes.
bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Only these bytes pass through unchanged; every other byte, such as ':', '?', '&' or '%', is
// encoded, so the address cannot break out of its place in the template.
bool StaysUnencoded(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '@';
}

}  // namespace

std::string LinkKey(std::string_view identifier) {
  std::string key = "LINK_" + std::string(identifier);
  // Example: "vpn-help" becomes "LINK_vpn_help".
  std::replace(key.begin(), key.end(), '-', '_');
  return key;
}

std::string ReplaceEncodedBlanks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  // Each search resumes just past the previous match, and the text between matches is copied
  // unchanged. Example: "a%20b%20" becomes "a b ".
  for (std::size_t found; (found = value.find(kEncodedBlank, pos)) != std::string_view::npos;
       pos = found + kEncodedBlank.size()) {
    out.append(value.substr(pos, found - pos));
    out += ' ';
  }
  out.append(value.substr(pos));
  return out;
}

std::optional<std::string> ShareTargetName(std::string_view network) {
  if (network == "facebook") return "facebook_url";
  if (network == "linkedin") return "linkedin_url";
  if (network == "twitter") return "twitter_url";
  return std::nullopt;
}

std::optional<std::string> FillEmailTemplate(std::string_view emailTemplate,
                                             std::string_view email) {
  std::size_t pos = 0;
  // Decoding here only rejects control characters. A byte that does not decode is stepped over
  // rather than rejecting the address.
  while (pos < email.size()) {
    char32_t c = 0;
    if (!QuickKit::NextCodePoint(email, pos, c)) {
      ++pos;  // a stray byte is encoded below like any other
      continue;
    }
    if (IsControlCharacter(c)) return std::nullopt;
  }
  std::string encoded;
  QuickKit::AppendPercentEncoded(encoded, email, StaysUnencoded);
  std::string filled(emailTemplate);
  // Only the first "<email>" is replaced; a second one stays literal.
  const std::size_t at = filled.find(kEmailPlaceholder);
  if (at != std::string::npos) filled.replace(at, kEmailPlaceholder.size(), encoded);
  return filled;
}

namespace {

enum class AddressKind { None, Web, Mail };

AddressKind KindOfAddress(std::string_view text) {
  // Bytes, not characters: a C0 control or DEL. (Bytes 0x80 to 0x9F are
  // parts of ordinary UTF-8 characters here.)
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Any control byte anywhere rejects the whole text before the scheme is examined.
    if (byte < 0x20 || byte == 0x7F) return AddressKind::None;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return AddressKind::None;
  // The scheme is lowered, so "HTTPS:" and "MailTo:" pass. A mailto: value needs nothing after its
  // colon.
  const std::string scheme = QuickKit::AsciiLowered(text.substr(0, colon));
  const std::string_view rest = text.substr(colon + 1);
  if (scheme == "mailto") return AddressKind::Mail;
  if (scheme != "http" && scheme != "https") return AddressKind::None;
  // "//" and a host: "http:/x" or "https:///etc" name no host.
  const bool hasHost = rest.size() > 2 && rest.substr(0, 2) == "//" &&
                       std::string_view("/?#\\ ").find(rest[2]) == std::string_view::npos;
  return hasHost ? AddressKind::Web : AddressKind::None;
}

}  // namespace

bool IsOpenableAddress(std::string_view text) { return KindOfAddress(text) != AddressKind::None; }

bool IsWebAddress(std::string_view text) { return KindOfAddress(text) == AddressKind::Web; }

std::string DefaultLandingAddress() { return NORVANE_LANDING_URL; }

CatalogueLinks::CatalogueLinks(std::string language, IShellOpener& shell)
    : m_language(std::move(language)), m_shell(shell) {}

bool CatalogueLinks::Find(const std::string& key, std::string& value) const {
  return m_catalogue != nullptr && FindCatalogueValue(*m_catalogue, key, m_language, value);
}

bool CatalogueLinks::Open(const std::string& address) {
  return IsOpenableAddress(address) && m_shell.OpenWithShell(address);
}

std::string CatalogueLinks::GetSharingValue(std::string_view name) const {
  std::string value;
  if (Find("SHARING_" + std::string(name), value)) return ReplaceEncodedBlanks(value);
  // Only "link" falls back; every other missing name gives empty text, which the callers treat as
  // nothing to open.
  return name == "link" ? DefaultLandingAddress() : std::string();
}

bool CatalogueLinks::OpenLink(std::string_view identifier) {
  std::string address;
  if (!Find(LinkKey(identifier), address) || address.empty()) return false;
  return Open(address);
}

bool CatalogueLinks::OpenShareTarget(std::string_view network) {
  const std::optional<std::string> name = ShareTargetName(network);
  if (!name) return false;
  const std::string address = GetSharingValue(*name);
  if (address.empty()) return false;
  return Open(address);
}

bool CatalogueLinks::SendEmailCommand(std::string_view templateName, std::string_view email) {
  const std::optional<std::string> command =
      FillEmailTemplate(GetSharingValue(templateName), email);
  // An empty template comes back empty from FillEmailTemplate, so a missing SHARING_ entry opens
  // nothing.
  if (!command || command->empty()) return false;
  return Open(*command);
}

bool CatalogueLinks::OpenProductDownload(std::string_view productId) {
  const std::int32_t index = ProductIndexFromId(productId);
  // An index at or past kProductCount is refused before it reaches ProductDisplayCode.
  if (index >= kProductCount) return false;
  std::string address;
  if (!Find(std::string(ProductDisplayCode(index)) + ".URL", address)) return false;
  // This path checks IsWebAddress directly instead of calling Open, so a mailto: value is refused
  // here.
  return IsWebAddress(address) && m_shell.OpenWithShell(address);
}

std::string CatalogueLinks::ProductName(std::int32_t productIndex) const {
  const std::string_view code = ProductDisplayCode(productIndex);
  std::string name;
  // An empty display code skips the lookup and yields an empty name.
  if (code.empty() || !Find(std::string(code) + ".NAME", name)) return {};
  // A value holds no blank: the catalogue writes them as "%20".
  return ReplaceEncodedBlanks(name);
}

bool CatalogueLinks::SendOtherDevice(std::string_view email) {
  return SendEmailCommand("protect_another_device", email);
}

bool CatalogueLinks::SendShareMessage(std::string_view email, std::string_view /*message*/) {
  return SendEmailCommand("email_command", email);
}

}  // namespace bright_setup
