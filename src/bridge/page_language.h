// The language the page is shown in (GetLanguage): the user's own, when
// the page has a dictionary for it.
#pragma once

#include <string>
#include <vector>

namespace bright_setup {

// The primary subtag of the first of the user's languages, most wanted
// first, that the page has a dictionary for (kPageLanguages); the page's
// fallback, "en", when none has one.
std::string ChoosePageLanguage(const std::vector<std::string>& preferred);

// The same for the user's languages as the system gives them.
std::string UserPageLanguage();

}  // namespace bright_setup
