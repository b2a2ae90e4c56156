/*
 * Picks the page's language by matching each preferred language's primary subtag against
 * kPageLanguages, in the user's order of preference.
 */
#include "bridge/page_language.h"

#include "bridge/page_contract.h"
#include "support/text.h"

namespace bright_setup {

std::string ChoosePageLanguage(const std::vector<std::string>& preferred) {
  for (const std::string& name : preferred) {
    const std::string subtag = QuickKit::PrimaryLanguageSubtag(name);
    for (const char* language : kPageLanguages) {
      if (subtag == language) return subtag;
    }
  }
  // No match, an empty list included, gives the table's first entry.
  return kPageLanguages[0];
}

std::string UserPageLanguage() {
  return ChoosePageLanguage(QuickKit::GetUserPreferredUiLanguages());
}

}  // namespace bright_setup
