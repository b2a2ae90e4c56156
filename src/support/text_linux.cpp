/*
 * Linux answers to the language queries, all read from the process environment with getenv; no
 * system locale database is asked.
 */
#include <cstdlib>

#include "support/text.h"

namespace QuickKit {

LanguageId GetUserDefaultUiLanguage() {
  // The same precedence the C library uses for LC_MESSAGES.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  // None set: an empty name, which GetLocaleIsoLanguage turns into "en".
  return {};
}

std::vector<std::string> GetUserPreferredUiLanguages() {
  return UserLanguagesFromEnvironment(
      [](const char* name) -> const char* { return std::getenv(name); });
}

std::string GetLocaleIsoLanguage(const LanguageId& languageId) {
  return IsoLanguageFromLocaleName(languageId);
}

}  // namespace QuickKit
