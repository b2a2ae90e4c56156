/*
 * Converts text between UTF-8, UTF-16 and the platform's wide strings, checking it as it goes, and
 * finds the user's language from environment variables or locale names. Every UTF-8 input passes
 * through NextCodePoint, so IsValidUtf8 and all the converters agree on what is valid. The
 * throwing converters raise std::range_error where the Try forms return false, and the Try forms
 * leave their output untouched when they fail.
 */
#include "support/text.h"

#include <stdexcept>
#include <utility>

namespace QuickKit {
namespace {

[[noreturn]] void ThrowBadConversion() { throw std::range_error("bad conversion"); }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

bool IsSurrogate(char32_t codePoint) { return codePoint >= 0xD800 && codePoint <= 0xDFFF; }

}  // namespace

// Decodes one code point and moves pos past it; pos is unchanged on false. The lead byte sets the
// length and the smallest value allowed: C3 A9 gives length 2 and value (0x03<<6)|0x29 = 0xE9,
// which is accepted, while C0 80 decodes to 0, below 0x80, and is refused as overlong.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& codePoint) {
  if (pos >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80u) {
    codePoint = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0u) == 0xC0u) {
    length = 2;
    value = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0u) == 0xE0u) {
    length = 3;
    value = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8u) == 0xF0u) {
    length = 4;
    value = lead & 0x07u;
    minimum = 0x10000;
  } else {
    // Stray continuation bytes (0x80–0xBF) and 0xF8–0xFF cannot start a sequence.
    return false;
  }
  // A sequence cut off by the end of the text fails here instead of reading past the end.
  if (text.size() - pos < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuation(byte)) return false;
    value = (value << 6) | (byte & 0x3Fu);
  }
  // The minimum check refuses overlong forms, the upper bound refuses anything beyond Unicode, and
  // surrogate values are refused because UTF-16 could not tell them from a pair.
  if (value < minimum || value > 0x10FFFF || IsSurrogate(value)) return false;
  codePoint = value;
  pos += length;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t codePoint = 0;
  while (pos < text.size()) {
    if (!NextCodePoint(text, pos, codePoint)) return false;
  }
  return true;
}

// Callers pass only values already checked to be at most 0x10FFFF and not surrogates; nothing here
// checks the range.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// text.size() is an upper bound on the result, because each UTF-8 byte yields at most one UTF-16
// unit (4 bytes give 2 units).
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  char32_t codePoint = 0;
  while (pos < text.size()) {
    if (!NextCodePoint(text, pos, codePoint)) ThrowBadConversion();
    if (codePoint < 0x10000) {
      out += static_cast<char16_t>(codePoint);
    } else {
      // Example: U+1F600 becomes 0xF600, so the high unit is 0xD800+0x3D = 0xD83D and the low unit
      // is 0xDC00+0x200 = 0xDE00.
      codePoint -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
      out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate must be followed by a low one; a lone low surrogate fails in the branch
    // below.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        ThrowBadConversion();
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
    } else if (IsSurrogate(unit)) {
      ThrowBadConversion();
    }
    AppendUtf8(out, unit);
  }
  return out;
}

bool TryUtf8ToWide(std::string_view text, std::wstring* out) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t pos = 0;
  char32_t codePoint = 0;
  while (pos < text.size()) {
    if (!NextCodePoint(text, pos, codePoint)) return false;
    // With a 16-bit wchar_t, code points above 0xFFFF become a surrogate pair; with a 32-bit
    // wchar_t, each code point is one unit.
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
      if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        wide += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
        continue;
      }
    }
    wide += static_cast<wchar_t>(codePoint);
  }
  *out = std::move(wide);
  return true;
}

bool TryWideToUtf8(std::wstring_view text, std::string* out) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto codePoint = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
      // An unpaired high surrogate is kept as it is, so the check below refuses it. With a 32-bit
      // wchar_t, values above 0x10FFFF are refused there as well.
      if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size()) {
        const auto low = static_cast<char32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if (codePoint > 0x10FFFF || IsSurrogate(codePoint)) return false;
    AppendUtf8(utf8, codePoint);
  }
  *out = std::move(utf8);
  return true;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  if (!TryUtf8ToWide(text, &out)) ThrowBadConversion();
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  if (!TryWideToUtf8(text, &out)) ThrowBadConversion();
  return out;
}

// Only the first variable that is set and non-empty is used, split at colons, with "C" and "POSIX"
// dropped. For LANGUAGE="de:C:fr" the result is {"de","fr"}. If that variable holds only "C", the
// result is empty and later variables are not consulted.
std::vector<std::string> UserLanguagesFromEnvironment(const char* (*getenv)(const char*)) {
  std::vector<std::string> languages;
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view list(value);
    std::size_t begin = 0;
    while (begin <= list.size()) {
      std::size_t end = list.find(':', begin);
      if (end == std::string_view::npos) end = list.size();
      const std::string_view piece = list.substr(begin, end - begin);
      if (!piece.empty() && piece != "C" && piece != "POSIX") languages.emplace_back(piece);
      begin = end + 1;
    }
    break;
  }
  return languages;
}

// Example: "pt_BR.UTF-8" gives "pt". A non-letter before the first separator, or fewer than 2 or
// more than 8 letters, gives an empty result.
std::string PrimaryLanguageSubtag(std::string_view name) {
  std::string subtag;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
    subtag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (subtag.size() < 2 || subtag.size() > 8) return {};
  return subtag;
}

// Only lowercase letters count, so "de_AT.UTF-8" gives "de", while "C.UTF-8" and "EN_us" fall back
// to "en".
std::string IsoLanguageFromLocaleName(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  std::size_t end = 0;
  while (end < localeName.size() && localeName[end] >= 'a' && localeName[end] <= 'z') ++end;
  const bool delimited = end == localeName.size() || localeName[end] == '_' ||
                         localeName[end] == '.' || localeName[end] == '@';
  if (end < 2 || end > 3 || !delimited) return "en";
  return std::string(localeName.substr(0, end));
}

}  // namespace QuickKit
