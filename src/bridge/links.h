// Links, sharing addresses and e-mail commands, all looked up in the
// catalogue by a key that the page's identifier selects, in the user's
// language, and opened with the shell. Owned by the script object; used on
// the user-interface thread. The catalogue is the run's one shared
// catalogue, handed over by the controller when it has arrived.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/shell_opener.h"
#include "catalogue/VerInfo/verinfo.h"

namespace bright_setup {

// "LINK_" + identifier, with every '-' turned into '_'.
std::string LinkKey(std::string_view identifier);

// Every "%20" becomes one blank; no other escape is decoded.
std::string ReplaceEncodedBlanks(std::string_view value);

// The SHARING_ name for a network the page names ("facebook", "linkedin",
// "twitter", exactly); nullopt for any other text.
std::optional<std::string> ShareTargetName(std::string_view network);

// The template with its first "<email>" replaced by the address the page
// gave. The address is percent-encoded (UTF-8 bytes; letters, digits and
// "-._~@" stay) so that it cannot end or extend the address part of a
// mailto: command, or add parameters to a web address. nullopt when the
// address holds a control character: such a text is never opened.
// A template without a placeholder comes back unchanged.
std::optional<std::string> FillEmailTemplate(std::string_view emailTemplate,
                                             std::string_view email);

// Whether text may be handed to the shell: an http or https address with a
// host, or a mailto: command; the scheme in any case, no control character
// anywhere. Anything else (file:, data:, javascript:, a path, a .desktop
// file, a text without a scheme) would be opened by the desktop as
// whatever it names, so the catalogue's links never open it. Both ports
// apply this rule before the shell sees the text.
bool IsOpenableAddress(std::string_view text);

// The web part of that rule: an http or https address with a host and no
// control character. What a page's download link may open.
bool IsWebAddress(std::string_view text);

// The built-in landing page, the share link when the catalogue has none.
std::string DefaultLandingAddress();

class CatalogueLinks {
 public:
  // shell must outlive this object. language is the ISO 639 name of the
  // user-interface language. Until a catalogue is set every lookup fails.
  CatalogueLinks(std::string language, IShellOpener& shell);

  // The catalogue the lookups read from now on; null: none was loaded.
  void SetCatalogue(std::shared_ptr<const VerInfo> catalogue) {
    m_catalogue = std::move(catalogue);
  }

  // The value of "SHARING_" + name with "%20" as blanks; for "link" without
  // an entry the default landing address, otherwise empty.
  std::string GetSharingValue(std::string_view name) const;

  // Each returns whether something was handed to the shell; a value that
  // is not IsOpenableAddress opens nothing.
  bool OpenLink(std::string_view identifier);
  bool OpenShareTarget(std::string_view network);
  bool SendEmailCommand(std::string_view templateName, std::string_view email);
  bool SendOtherDevice(std::string_view email);
  // The message is not part of the command: the template carries the text.
  bool SendShareMessage(std::string_view email, std::string_view message);
  // The installer download address the catalogue gives the product (its
  // page id, "vault"), opened in the browser so that the person can fetch
  // it by hand. Only an http or https address opens; an unknown id, a
  // product the catalogue does not hold or any other address opens nothing.
  bool OpenProductDownload(std::string_view productId);
  // The product's display name in the user's language (CODE.NAME, "%20"
  // read as a blank); empty when the catalogue has none (the page then
  // names it itself).
  std::string ProductName(std::int32_t productIndex) const;

 private:
  bool Find(const std::string& key, std::string& value) const;
  bool Open(const std::string& address);

  std::shared_ptr<const VerInfo> m_catalogue;
  std::string m_language;
  IShellOpener& m_shell;
};

}  // namespace bright_setup
