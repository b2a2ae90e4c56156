#include "webhost/host_rules.h"

#include <algorithm>

#include "support/json.h"

namespace UiDeck {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string JsLiteral(std::string_view text) {
  std::string literal = "\"";
  QuickKit::AppendJsonEscaped(literal, text);
  literal += '"';
  return literal;
}

// Calls the method only when the page defines it, and turns every failure
// into false: a notification never raises an error in the page.
std::string CallScript(std::string_view api, std::string_view method, const std::string& argument) {
  return "(function(){try{var o=window[" + JsLiteral(api) + "];var m=" + JsLiteral(method) +
         ";if(!o||typeof o[m]!==\"function\")return false;o[m](" + argument +
         ");return true;}catch(e){return false;}})()";
}

// Whether a segment of `path` (split at `separator`) is "." or "..".
bool HasDotSegment(std::string_view path, char separator) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(separator, start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

ScreenPoint CentredWindowOrigin(const ScreenRect& monitor, int width, int height) {
  return {monitor.x + std::max(0, (monitor.width - width) / 2),
          monitor.y + std::max(0, (monitor.height - height) / 2)};
}

bool InDragStrip(double x, double y, double zoom) {
  if (!(zoom > 0)) zoom = 1;
  const double cssX = x / zoom;
  const double cssY = y / zoom;
  return cssX >= 0 && cssX < kDragStripWidth && cssY >= 0 && cssY < kDragStripHeight;
}

bool ShowsContextMenu(bool editable, bool selection) { return editable || selection; }

std::optional<std::string> LocalPathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!StartsWithNoCase(uri, kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
    return std::nullopt;
  const std::string_view encoded = rest.substr(slash);

  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = HexValue(encoded[i + 1]);
    const int low = HexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0' || c == '/') return std::nullopt;
    path += c;
    i += 2;
  }
  // No segment may step out of (or stay in) its folder by name.
  if (HasDotSegment(path, '/')) return std::nullopt;
  return path;
}

bool IsInsideLayout(std::string_view uri, std::string_view layoutFolder) {
  while (layoutFolder.size() > 1 && layoutFolder.back() == '/') layoutFolder.remove_suffix(1);
  if (layoutFolder.empty() || layoutFolder.front() != '/' || layoutFolder == "/") return false;
  const std::optional<std::string> path = LocalPathOfFileUri(uri);
  return path && path->size() > layoutFolder.size() + 1 &&
         path->compare(0, layoutFolder.size(), layoutFolder) == 0 &&
         (*path)[layoutFolder.size()] == '/';
}

std::string FileUriOfPath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

namespace {

bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 &&
         ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The Windows path of a local file address or plain path, with '\'
// separators; nullopt for anything else.
std::optional<std::string> WindowsPathOfUrl(std::string_view url) {
  std::string path;
  if (StartsWithNoCase(url, "file://") && IsDrivePath(url.substr(7))) {
    // The old form without the third slash ("file://C:\a\b.html"), not
    // escaped.
    const std::string_view rest = url.substr(7);
    path = std::string(rest.substr(0, rest.find_first_of("?#")));
  } else if (StartsWithNoCase(url, "file:")) {
    const std::optional<std::string> decoded = LocalPathOfFileUri(url);  // "/C:/a/b"
    if (!decoded || decoded->empty() || !IsDrivePath(std::string_view(*decoded).substr(1)))
      return std::nullopt;
    path = decoded->substr(1);
  } else if (IsDrivePath(url)) {
    path = std::string(url);
  } else {
    return std::nullopt;
  }
  for (char& c : path)
    if (c == '/') c = '\\';
  // No segment may step out of (or stay in) its folder by name, whichever
  // way its separators were written.
  if (HasDotSegment(path, '\\')) return std::nullopt;
  return path;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

bool IsInsideWindowsLayout(std::string_view url, std::string_view layoutFolder) {
  while (layoutFolder.size() > 3 && (layoutFolder.back() == '\\' || layoutFolder.back() == '/'))
    layoutFolder.remove_suffix(1);
  if (!IsDrivePath(layoutFolder) || layoutFolder.size() <= 3) return false;
  std::string folder(layoutFolder);
  for (char& c : folder)
    if (c == '/') c = '\\';
  const std::optional<std::string> path = WindowsPathOfUrl(url);
  return path && path->size() > folder.size() + 1 &&
         EqualNoCase(std::string_view(*path).substr(0, folder.size()), folder) &&
         (*path)[folder.size()] == '\\';
}

namespace {

enum class Need { kAny, kYes, kNo };

bool Meets(Need need, bool value) { return need == Need::kAny || (need == Need::kYes) == value; }

struct NavigationRow {
  BrowserEvent event;
  Need topLevel;
  Need insideLayout;
  NavigationVerdict verdict;
};

// The first row that matches decides.
constexpr NavigationRow kNavigationRows[] = {
    // The page and its routes, and frames of the layout's own files.
    {BrowserEvent::kNavigate, Need::kAny, Need::kYes, {false, false}},
    // Anything else: links leave through the desktop's opener, called by
    // the page.
    {BrowserEvent::kNavigate, Need::kAny, Need::kNo, {true, false}},
    // Never a window of the browser's own.
    {BrowserEvent::kNewWindow, Need::kAny, Need::kAny, {true, false}},
    // No error page of the browser's; the page itself is replaced by a
    // message, a frame's failure leaves the page as it is.
    {BrowserEvent::kNavigateError, Need::kYes, Need::kAny, {true, true}},
    {BrowserEvent::kNavigateError, Need::kNo, Need::kAny, {true, false}},
};

}  // namespace

NavigationVerdict DecideNavigation(BrowserEvent event, bool topLevel, bool insideLayout) {
  for (const NavigationRow& row : kNavigationRows) {
    if (row.event == event && Meets(row.topLevel, topLevel) &&
        Meets(row.insideLayout, insideLayout))
      return row.verdict;
  }
  return {true, false};
}

namespace {

struct KeyRow {
  BrowserKey key;
  Need ctrl;
  Need alt;
  bool onlyOutsideText;  // in a text field the key edits the text
};

// Shift never matters: Ctrl+Shift+R reloads too, Shift+Backspace goes
// forward.
constexpr KeyRow kSwallowedKeys[] = {
    {BrowserKey::kF5, Need::kAny, Need::kNo, false},         // reload; Ctrl+F5 from the server
    {BrowserKey::kR, Need::kYes, Need::kNo, false},          // reload
    {BrowserKey::kN, Need::kYes, Need::kNo, false},          // new window
    {BrowserKey::kO, Need::kYes, Need::kNo, false},          // the open dialog
    {BrowserKey::kP, Need::kYes, Need::kNo, false},          // the print dialog
    {BrowserKey::kL, Need::kYes, Need::kNo, false},          // the open dialog
    {BrowserKey::kBackspace, Need::kAny, Need::kAny, true},  // back (forward with Shift)
    {BrowserKey::kLeft, Need::kNo, Need::kYes, false},       // back
    {BrowserKey::kRight, Need::kNo, Need::kYes, false},      // forward
    {BrowserKey::kBrowserBack, Need::kAny, Need::kAny, false},
    {BrowserKey::kBrowserForward, Need::kAny, Need::kAny, false},
    {BrowserKey::kBrowserRefresh, Need::kAny, Need::kAny, false},
};

}  // namespace

bool SwallowsBrowserKey(const KeyPress& press) {
  for (const KeyRow& row : kSwallowedKeys) {
    if (row.key == press.key && Meets(row.ctrl, press.ctrl) && Meets(row.alt, press.alt) &&
        !(row.onlyOutsideText && press.inTextField))
      return true;
  }
  return false;
}

bool IsTextEntry(std::string_view tagName, std::string_view inputType, bool contentEditable,
                 bool readOnly) {
  if (EqualNoCase(tagName, "textarea")) return !readOnly;
  if (EqualNoCase(tagName, "input")) {
    static constexpr std::string_view kTextTypes[] = {"",      "text", "password", "search",
                                                      "email", "url",  "tel",      "number"};
    for (const std::string_view type : kTextTypes)
      if (EqualNoCase(inputType, type)) return !readOnly;
    return false;
  }
  return contentEditable;
}

std::string NotifyScript(std::string_view api, std::string_view method) {
  return CallScript(api, method, "");
}

std::string NotifyScript(std::string_view api, std::string_view method, std::string_view text) {
  return CallScript(api, method, JsLiteral(text));
}

std::string NotifyScript(std::string_view api, std::string_view method, int number) {
  return CallScript(api, method, std::to_string(number));
}

bool PageCrashLimit::AllowReload(std::chrono::steady_clock::time_point now) {
  while (!m_deaths.empty() && now - m_deaths.front() >= kSpan) m_deaths.pop_front();
  m_deaths.push_back(now);
  return m_deaths.size() < kDeaths;
}

}  // namespace UiDeck
