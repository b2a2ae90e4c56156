#include "bridge/page_language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/page_contract.h"
#include "support/text.h"

namespace bright_setup {
namespace {

// The environment a case is read from (getenv of one case at a time).
const std::map<std::string, std::string>* g_environment = nullptr;

const char* CaseEnvironment(const char* name) {
  const auto found = g_environment->find(name);
  return found == g_environment->end() ? nullptr : found->second.c_str();
}

// The page's language for a Linux user's environment: the variables in
// GLib's order, LANGUAGE's list in order, the first language the page has
// a dictionary for, else English.
TEST(PageLanguage, FromTheEnvironment) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* language;
  } cases[] = {
      {{}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "fr_CA.UTF-8"}, {"LC_MESSAGES", "es_ES.UTF-8"}}, "es"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "es_ES"}, {"LC_ALL", "ar_EG.UTF-8"}}, "ar"},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr"}}, "fr"},
      // A list: the first that has a dictionary.
      {{{"LANGUAGE", "pt_BR:it:es:de"}, {"LANG", "pt_BR.UTF-8"}}, "es"},
      // None of them has one: English, not the next variable.
      {{{"LANGUAGE", "pt_BR:it"}, {"LANG", "de_DE.UTF-8"}}, "en"},
      // Empty values count as unset; C and POSIX name no language.
      {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "es_MX.UTF-8"}}, "es"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANG", "POSIX"}}, "en"},
      {{{"LANGUAGE", "::de"}}, "de"},
      {{{"LANG", "de@euro"}}, "de"},
      {{{"LANG", "DE_de"}}, "de"},
      {{{"LANG", "deu_DE"}}, "en"},  // a three-letter name the page has no dictionary for
      {{{"LANG", "d"}}, "en"},
      {{{"LANG", "../de"}}, "en"},
  };
  for (const auto& c : cases) {
    g_environment = &c.environment;
    EXPECT_EQ(ChoosePageLanguage(QuickKit::UserLanguagesFromEnvironment(CaseEnvironment)),
              c.language)
        << testing::PrintToString(c.environment);
  }
  g_environment = nullptr;
}

// Windows names its preferred languages as tags ("de-DE"), most wanted first.
TEST(PageLanguage, FromLanguageTags) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(ChoosePageLanguage(Names{"de-DE", "en-US"}), "de");
  EXPECT_EQ(ChoosePageLanguage(Names{"pl-PL", "ar-SA", "en-US"}), "ar");
  EXPECT_EQ(ChoosePageLanguage(Names{"zh-Hans-CN"}), "en");
  EXPECT_EQ(ChoosePageLanguage(Names{"es-419"}), "es");
  EXPECT_EQ(ChoosePageLanguage(Names{}), "en");
  // English is the page's fallback, and every answer is a language it has.
  EXPECT_STREQ(kPageLanguages[0], "en");
}

}  // namespace
}  // namespace bright_setup
