// The decisions of the window and browser host, kept apart from the
// toolkit so that both ports make them the same way: window placement, the
// drag strip, context menus, which pages the browser may show, and the
// script that delivers a notification to the page. Pure functions.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace UiDeck {

// The window's fixed size, in the page's CSS pixels (GTK's logical pixels
// at zoom 1).
constexpr int kWindowWidth = 858;
constexpr int kWindowHeight = 610;
// The strip at the top of the page that moves the borderless window, in
// CSS pixels: the page's header without its buttons.
constexpr int kDragStripWidth = 760;
constexpr int kDragStripHeight = 35;

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The window's top-left corner, centred on the monitor; an axis on which
// the window does not fit starts at the monitor's edge.
ScreenPoint CentredWindowOrigin(const ScreenRect& monitor, int width, int height);

// Whether a press at (x, y) in the browser's own coordinates lands in the
// drag strip. The point is turned into CSS pixels by the page's zoom; the
// strip is never scaled, so it is the same part of the page at every scale
// (left and top edges inside, right and bottom outside).
bool InDragStrip(double x, double y, double zoom);

// The browser's context menu only where it helps: in editable fields and
// on selected text.
bool ShowsContextMenu(bool editable, bool selection);

// Whether the browser may show uri: only file:// addresses (no host, or
// "localhost") of files inside layoutFolder, an absolute folder path.
// Percent escapes are decoded first; a path with "." or ".." segments, a
// NUL or an escaped '/' is refused, as is anything that is not file://.
bool IsInsideLayout(std::string_view uri, std::string_view layoutFolder);

// The path of a file:// address, decoded; nullopt when uri is not a plain
// local file address (see IsInsideLayout).
std::optional<std::string> LocalPathOfFileUri(std::string_view uri);

// The file:// address of an absolute path, every byte outside the
// unreserved set and '/' percent-escaped.
std::string FileUriOfPath(std::string_view path);

// Whether the browser may show url (Windows): a file of the layout
// folder, given as a Windows path ("C:\...\layout"). The control reports
// a local file as a file:// address ("file:///C:/a%20b/x.html", also with
// host "localhost") or as a plain path ("C:\a b\x.html"); both are taken.
// Letters compare without case, as the file system does; "." or ".."
// segments, escaped separators, other hosts and other schemes are refused.
bool IsInsideWindowsLayout(std::string_view url, std::string_view layoutFolder);

// What the host does with what the browser is about to do on its own.
enum class BrowserEvent {
  kNavigate,       // BeforeNavigate2: the page or a frame goes to an address
  kNewWindow,      // NewWindow2/NewWindow3: a link or a script opens a window
  kNavigateError,  // NavigateError: an address could not be shown
};

struct NavigationVerdict {
  bool cancel = false;
  // The page could not be shown: the window shows kPageLoadFailedText with
  // Close in its place.
  bool showError = false;
};

// The page stays the page: only the layout's own files are shown, no window
// is opened (links leave through the desktop's opener, called by the page),
// and a top-level page that cannot be shown is replaced by a message rather
// than the browser's error page. topLevel: the event is the page's, not a
// frame's; insideLayout: the address is one of the layout's files.
NavigationVerdict DecideNavigation(BrowserEvent event, bool topLevel, bool insideLayout);

inline constexpr char kPageLoadFailedText[] = "The installer's page could not be shown.";

// The browser's own keys, which would reload the page, open a window, the
// print or open dialogs, or leave the page through its history. Keys are
// named, not numbered, so that the table does not depend on a toolkit.
enum class BrowserKey {
  kOther,
  kF5,
  kR,
  kN,
  kO,
  kP,
  kL,
  kBackspace,
  kLeft,
  kRight,
  kBrowserBack,
  kBrowserForward,
  kBrowserRefresh,
};

struct KeyPress {
  BrowserKey key = BrowserKey::kOther;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  // The focus is in a field that takes text (Backspace deletes there).
  bool inTextField = false;
};

// Whether the key press is kept from the browser (neither translated nor
// dispatched). Ctrl+Alt is AltGr on many layouts (AltGr+L types a letter
// in Polish): Ctrl rows do not take it.
bool SwallowsBrowserKey(const KeyPress& press);

// Whether an element takes typed text, so that Backspace edits it: a
// textarea, an input of a text-like type (the default type is text), or
// editable content; read-only fields edit nothing.
bool IsTextEntry(std::string_view tagName, std::string_view inputType, bool contentEditable,
                 bool readOnly);

// The script that calls api.method() in the page, with a string, an
// integer or no argument. Names and text are written as JS string literals
// (never pasted raw), so nothing in them can change the script. The script
// evaluates to true when the page had the method and it returned without
// throwing, false otherwise.
std::string NotifyScript(std::string_view api, std::string_view method);
std::string NotifyScript(std::string_view api, std::string_view method, std::string_view text);
std::string NotifyScript(std::string_view api, std::string_view method, int number);

// A window that is never shown would hold the single-instance lock with
// nothing on the screen: a page that has not asked to be shown this long
// after the window was made is shown anyway, as a message with Close.
inline constexpr int kShowAnywayMs = 10000;
inline constexpr char kPageNotShownText[] =
    "The installer page could not be shown. Close the installer and start it again.";
inline constexpr char kPageKeepsFailingText[] =
    "The installer page stopped working several times and is not loaded again. Close the "
    "installer and start it again.";

// Whether a page whose web process has died is loaded again: yes, unless
// this is the third death within a minute.
class PageCrashLimit {
 public:
  static constexpr std::size_t kDeaths = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // Counts a death at now; true when the page may be loaded again.
  bool AllowReload(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> m_deaths;
};

}  // namespace UiDeck
