/*
 * Windows answers to the language queries and the system-drive lookup, built on the Win32 locale,
 * MUI and environment calls. Each asks for the size first and then fills a buffer of that size;
 * wide results are converted to UTF-8, and a failed conversion gives an empty result rather than
 * an exception.
 */
#include <windows.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"

namespace QuickKit {

LanguageId GetUserDefaultUiLanguage() { return ::GetUserDefaultUILanguage(); }

std::string GetLocaleIsoLanguage(const LanguageId& languageId) {
  const LCID locale = MAKELCID(languageId, SORT_DEFAULT);
  const int length = ::GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
  if (length <= 0) return {};
  std::wstring name(static_cast<std::size_t>(length), L'\0');
  if (::GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, name.data(), length) <= 0) return {};
  // The length counts the terminating NUL: a two-letter name comes with 3 and is trimmed to 2.
  name.resize(static_cast<std::size_t>(length) - 1);
  try {
    return WideToUtf8(name);
  } catch (const std::range_error&) {
    return {};
  }
}

std::vector<std::string> GetUserPreferredUiLanguages() {
  std::vector<std::string> languages;
  ULONG count = 0;
  ULONG size = 0;
  if (::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    std::wstring buffer(size, L'\0');
    if (::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
      // Names, each ending with a NUL, then one more NUL.
      for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
        const std::size_t end = buffer.find(L'\0', at);
        std::string name;
        // A name that cannot be converted is skipped; the rest are still taken.
        if (TryWideToUtf8(std::wstring_view(buffer).substr(at, end - at), &name))
          languages.push_back(std::move(name));
        if (end == std::wstring::npos) break;
        at = end + 1;
      }
    }
  }
  // Also reached when either call fails or lists no name.
  if (languages.empty()) {
    std::string fallback = GetLocaleIsoLanguage(GetUserDefaultUiLanguage());
    if (!fallback.empty()) languages.push_back(std::move(fallback));
  }
  return languages;
}

std::string GetSystemDrive() {
  static const wchar_t kVariable[] = L"%SystemDrive%";
  try {
    std::vector<wchar_t> buffer(512);
    DWORD needed =
        ::ExpandEnvironmentStringsW(kVariable, buffer.data(), static_cast<DWORD>(buffer.size()));
    // needed counts the NUL; larger than the buffer means it did not fit, so the call is repeated
    // with the size asked for.
    if (needed > buffer.size()) {
      buffer.resize(needed);
      needed =
          ::ExpandEnvironmentStringsW(kVariable, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (needed == 0 || needed > buffer.size()) return {};
    // Kept so that a successful lookup leaves the thread's last error as the expansion set it.
    const DWORD lastError = ::GetLastError();
    std::wstring drive(buffer.data(), needed - 1);
    // An undefined variable is left unexpanded, so getting the pattern back means it is not
    // defined.
    if (drive == kVariable) {
      ::SetLastError(ERROR_NOT_FOUND);
      return {};
    }
    std::string result = WideToUtf8(drive);
    ::SetLastError(lastError);
    return result;
  } catch (const std::bad_alloc&) {
    ::SetLastError(ERROR_OUTOFMEMORY);
  } catch (const std::exception&) {
    ::SetLastError(ERROR_INTERNAL_ERROR);
  }
  return {};
}

}  // namespace QuickKit
