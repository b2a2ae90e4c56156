/*
 * Table-driven checks of the webhost's plain rule functions: where the window is centred, the
 * page's drag strip, when a context menu shows, which addresses the page may load on Linux and
 * Windows layouts, what is done with the browser's own navigations and keys, what counts as a text
 * entry, how notification scripts quote their arguments, and the limit on reloads after crashes.
 * Each test builds a table of inputs with the expected answer, calls the function directly and
 * streams the inputs into the failure message, so a failing row names itself.
 */
#include "webhost/host_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace UiDeck {
namespace {

// The expected origins imply an 858 x 610 window: on 1920 x 1080, (1920 - 858) / 2 = 531 and (1080
// - 610) / 2 = 235. With 859 the spare pixel halves to 0 by integer division; below 858 the origin
// is clamped to 0 instead of going negative; a monitor at x = 1920 adds its offset, 1920 + (1280 -
// 858) / 2 = 2131.
TEST(WindowPlacement, CentredOnTheMonitorAndNeverOffItsEdge) {
  const struct {
    ScreenRect monitor;
    int x;
    int y;
  } cases[] = {
      {{0, 0, 1920, 1080}, 531, 235},
      {{0, 0, 859, 611}, 0, 0},  // one pixel to spare: integer halves
      {{0, 0, 858, 610}, 0, 0},
      {{0, 0, 800, 600}, 0, 0},            // too small: the top-left corner
      {{0, 0, 1024, 600}, 83, 0},          // fits across only
      {{1920, 0, 1280, 1024}, 2131, 207},  // a second monitor to the right
  };
  for (const auto& c : cases) {
    const ScreenPoint origin = CentredWindowOrigin(c.monitor, kWindowWidth, kWindowHeight);
    EXPECT_EQ(origin.x, c.x) << c.monitor.width << "x" << c.monitor.height;
    EXPECT_EQ(origin.y, c.y) << c.monitor.width << "x" << c.monitor.height;
  }
}

// The strip is the page's top 760 x 35 CSS pixels whatever the scale: at
// 200 % it spans 1520 x 70 of the view, not half of the header.
TEST(DragStrip, SameCssRectangleAtEveryZoom) {
  // The right and bottom edges are excluded: 759.9 is inside, 760 is not. At zoom 1.25 the width
  // is 760 x 1.25 = 950, so 949 is in and 950 out, and the height 35 x 1.25 = 43.75 takes in 43. A
  // zoom of 0 gives the same answer as zoom 1.
  const struct {
    double x;
    double y;
    double zoom;
    bool inside;
  } cases[] = {
      {759, 34, 1, true},     {0, 0, 1, true},      {760, 10, 1, false},    {10, 35, 1, false},
      {-1, 10, 1, false},     {10, -1, 1, false},   {759.9, 34.9, 1, true}, {1519, 69, 2, true},
      {1000, 60, 2, true},    {1520, 10, 2, false}, {10, 70, 2, false},     {949, 43, 1.25, true},
      {950, 10, 1.25, false}, {759, 34, 0, true},  // no zoom known: none
  };
  for (const auto& c : cases)
    EXPECT_EQ(InDragStrip(c.x, c.y, c.zoom), c.inside) << c.x << "," << c.y << " at " << c.zoom;
}

// The menu appears when either argument is true; only both false hide it.
TEST(ContextMenu, OnlyInFieldsAndOnSelections) {
  EXPECT_FALSE(ShowsContextMenu(false, false));
  EXPECT_TRUE(ShowsContextMenu(true, false));
  EXPECT_TRUE(ShowsContextMenu(false, true));
  EXPECT_TRUE(ShowsContextMenu(true, true));
}

// A raw layout path with a space must match its %20 form. The rows require the scheme matched in
// any case, an empty or localhost host, escapes decoded before comparing, and a file strictly
// below the folder. Refused: the folder itself, siblings sharing its name as a prefix, dot
// segments plain or escaped, an escaped '/', escaped NUL, malformed escapes, any other host, file:
// without '//', other schemes and the empty string.
TEST(Navigation, OnlyFilesInsideTheLayout) {
  const std::string layout = "/home/u/.local/share/Norvane Lab/NorvaneInstaller/layout";
  const std::string base = "file:///home/u/.local/share/Norvane%20Lab/NorvaneInstaller/layout";
  const struct {
    std::string uri;
    bool allowed;
  } cases[] = {
      {base + "/production/index.html", true},
      {base + "/production/index.html#install", true},
      {base + "/production/index.html?v=1700000000000", true},
      {"FILE://localhost/home/u/.local/share/Norvane%20Lab/NorvaneInstaller/layout/a.html", true},
      {base + "/production/%69ndex.html", true},  // any escape decodes
      {base, false},                              // the folder itself
      {base + "/", false},
      {base + "X/index.html", false},  // a sibling whose name starts the same
      {base + "/../secret.html", false},
      {base + "/production/%2e%2e/%2E%2E/secret.html", false},
      {base + "/./index.html", false},
      {base + "/production%2Findex.html", false},
      {base + "/index%00.html", false},
      {base + "/index%G0.html", false},
      {base + "/index%2", false},
      {"file://example.com/home/u/.local/share/Norvane%20Lab/NorvaneInstaller/layout/a", false},
      {"file:/home/u/.local/share/Norvane%20Lab/NorvaneInstaller/layout/a.html", false},
      {"file:///etc/passwd", false},
      {"https://www.norvanelab.com/free/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInsideLayout(c.uri, layout), c.allowed) << c.uri;
  // The layout argument is checked too: a trailing '/' is accepted, while the root and relative
  // paths are refused.
  EXPECT_TRUE(IsInsideLayout(base + "/a.html", layout + "/"));  // a trailing '/' is the same folder
  EXPECT_FALSE(IsInsideLayout("file:///a.html", "/"));          // never the whole disk
  EXPECT_FALSE(IsInsideLayout(base + "/a.html", "relative/layout"));
}

TEST(Navigation, FileAddressesOfPathsReadBack) {
  const std::string paths[] = {
      "/home/u/Norvane Lab/layout/production/index.html",
      "/tmp/caf\xC3\xA9/100%/a#b?c.html",
      "/tmp/plain-name_1.~x",
  };
  for (const std::string& path : paths) {
    const std::string uri = FileUriOfPath(path);
    EXPECT_EQ(uri.find_first_of(" #?\xC3", 7), std::string::npos) << uri;
    EXPECT_EQ(LocalPathOfFileUri(uri), path) << uri;
  }
  EXPECT_EQ(FileUriOfPath("/a b/c"), "file:///a%20b/c");
}

// The control reports local files as file:// addresses or plain paths;
// only the layout's own files pass, whatever the case of the letters.
TEST(Navigation, OnlyFilesInsideTheWindowsLayout) {
  const std::string layout =
      "C:\\Users\\Zo\xC3\xAB\\AppData\\Local\\Norvane Lab\\NorvaneInstaller\\layout";
  const std::string base =
      "file:///C:/Users/Zo\xC3\xAB/AppData/Local/Norvane%20Lab/NorvaneInstaller/layout";
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {base + "/production/index.html", true},
      {base + "/production/index.html#/install", true},
      {"file:///c:/users/ZO\xC3\xAB/appdata/local/norvane%20lab/norvaneinstaller/LAYOUT/a.html",
       true},
      {"file://localhost/C:/Users/Zo\xC3\xAB/AppData/Local/Norvane "
       "Lab/NorvaneInstaller/layout/a.html",
       true},
      {"C:\\Users\\Zo\xC3\xAB\\AppData\\Local\\Norvane Lab\\NorvaneInstaller\\layout\\production\\"
       "index.html",
       true},
      {"file://C:\\Users\\Zo\xC3\xAB\\AppData\\Local\\Norvane "
       "Lab\\NorvaneInstaller\\layout\\a.html",
       true},
      {base, false},  // the folder itself
      {base + "/", false},
      {base + "X/index.html", false},  // a sibling whose name starts the same
      {base + "/../secret.html", false},
      {base + "/production/%2e%2e/%2E%2E/secret.html", false},
      {base + "/production/%5c..%5c..%5csecret.html", false},  // escaped '\'
      {"C:\\Users\\Zo\xC3\xAB\\AppData\\Local\\Norvane Lab\\NorvaneInstaller\\layout\\..\\x.html",
       false},
      {"file://server/share/layout/a.html", false},
      {"\\\\server\\share\\layout\\a.html", false},
      {"D:/Users/Zo\xC3\xAB/AppData/Local/Norvane Lab/NorvaneInstaller/layout/a.html", false},
      {"https://www.norvanelab.com/free/", false},
      {"about:blank", false},
      {"res://ieframe.dll/navcancl.htm", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInsideWindowsLayout(c.url, layout), c.allowed) << c.url;
  EXPECT_TRUE(IsInsideWindowsLayout(base + "/a.html", layout + "\\"));
  EXPECT_FALSE(IsInsideWindowsLayout("file:///C:/a.html", "C:\\"));  // never the whole disk
  EXPECT_FALSE(IsInsideWindowsLayout(base + "/a.html", ""));
  EXPECT_FALSE(IsInsideWindowsLayout(base + "/a.html", "layout"));
}

// Per the rows: only a navigation inside the layout goes ahead, a new window is always cancelled,
// and the error message is shown only for a top-level navigation error.
TEST(Navigation, DecisionsOfTheBrowsersOwnMoves) {
  const struct {
    BrowserEvent event;
    bool topLevel;
    bool insideLayout;
    bool cancel;
    bool showError;
  } rows[] = {
      {BrowserEvent::kNavigate, true, true, false, false},   // the page and its routes
      {BrowserEvent::kNavigate, false, true, false, false},  // a frame of the layout
      {BrowserEvent::kNavigate, true, false, true, false},   // a link out: the opener's job
      {BrowserEvent::kNavigate, false, false, true, false},  // a frame out
      {BrowserEvent::kNewWindow, true, true, true, false},   // never a window
      {BrowserEvent::kNewWindow, true, false, true, false},
      {BrowserEvent::kNavigateError, true, true, true, true},  // a message, not an error page
      {BrowserEvent::kNavigateError, false, true, true, false},
  };
  for (const auto& r : rows) {
    const NavigationVerdict verdict = DecideNavigation(r.event, r.topLevel, r.insideLayout);
    EXPECT_EQ(verdict.cancel, r.cancel)
        << static_cast<int>(r.event) << r.topLevel << r.insideLayout;
    EXPECT_EQ(verdict.showError, r.showError)
        << static_cast<int>(r.event) << r.topLevel << r.insideLayout;
  }
}

// Per the rows: Ctrl with R, N, O, P or L is swallowed even in a field unless Alt is also down,
// which is AltGr typing a letter. Backspace is swallowed outside fields only, and never with Ctrl
// in one. Alt with Left or Right is swallowed everywhere unless Ctrl is held. Browser back,
// forward and refresh keys are always swallowed, and other keys never.
TEST(BrowserKeys, TheBrowsersOwnKeysAreSwallowedTypingIsNot) {
  using K = BrowserKey;
  const struct {
    KeyPress press;  // key, ctrl, alt, shift, in a text field
    bool swallowed;
  } rows[] = {
      {{K::kF5, false, false, false, false}, true},
      {{K::kF5, true, false, false, true}, true},  // Ctrl+F5, even in a field
      {{K::kF5, false, true, false, false}, false},
      {{K::kBrowserRefresh, false, false, false, false}, true},
      {{K::kR, true, false, false, false}, true},
      {{K::kR, true, false, true, true}, true},     // Ctrl+Shift+R
      {{K::kR, false, false, false, true}, false},  // typing r
      {{K::kR, false, false, true, true}, false},   // typing R
      {{K::kN, true, false, false, false}, true},
      {{K::kO, true, false, false, true}, true},
      {{K::kP, true, false, false, false}, true},
      {{K::kL, true, false, false, false}, true},
      {{K::kL, true, true, false, true}, false},  // AltGr+L types a letter
      {{K::kN, true, true, false, true}, false},
      {{K::kL, false, false, false, true}, false},
      {{K::kBackspace, false, false, false, false}, true},  // back
      {{K::kBackspace, false, false, true, false}, true},   // forward
      {{K::kBackspace, false, false, false, true}, false},  // deletes in a field
      {{K::kBackspace, true, false, false, true}, false},   // deletes a word
      {{K::kLeft, false, true, false, false}, true},
      {{K::kRight, false, true, false, true}, true},   // history even from a field
      {{K::kLeft, false, false, false, true}, false},  // the caret
      {{K::kRight, false, false, true, true}, false},  // selection
      {{K::kLeft, true, true, false, false}, false},
      {{K::kBrowserBack, false, false, false, false}, true},
      {{K::kBrowserForward, false, false, false, true}, true},
      {{K::kOther, true, false, false, false}, false},   // Ctrl+A, Ctrl+C...
      {{K::kOther, false, false, false, false}, false},  // Tab, Enter, Space
  };
  for (const auto& r : rows) {
    EXPECT_EQ(SwallowsBrowserKey(r.press), r.swallowed)
        << static_cast<int>(r.press.key) << " ctrl " << r.press.ctrl << " alt " << r.press.alt
        << " shift " << r.press.shift << " field " << r.press.inTextField;
  }
}

// Tag and type compare in any case, and an INPUT with an empty type is text. Read-only excludes an
// entry, editable content makes any tag one, and checkboxes and buttons are not entries.
TEST(BrowserKeys, TextEntriesAreTheFieldsThatTakeTyping) {
  const struct {
    const char* tag;
    const char* type;
    bool editable;
    bool readOnly;
    bool text;
  } rows[] = {
      {"INPUT", "text", false, false, true},
      {"input", "", false, false, true},
      {"INPUT", "PASSWORD", false, false, true},
      {"INPUT", "email", false, false, true},
      {"INPUT", "search", false, false, true},
      {"INPUT", "number", false, false, true},
      {"INPUT", "text", false, true, false},  // read-only
      {"INPUT", "checkbox", false, false, false},
      {"INPUT", "button", false, false, false},
      {"TEXTAREA", "", false, false, true},
      {"TEXTAREA", "", false, true, false},
      {"DIV", "", true, false, true},  // editable content
      {"DIV", "", false, false, false},
      {"BODY", "", false, false, false},
      {"A", "", false, false, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(IsTextEntry(r.tag, r.type, r.editable, r.readOnly), r.text) << r.tag << " " << r.type;
}

// The script looks the object and method up by name, returns false when either is missing or the
// call throws, and true after a call.
TEST(Notifications, ArgumentsAreJsLiteralsNeverScript) {
  EXPECT_EQ(NotifyScript("ClientAPI", "GoToPage", 3),
            "(function(){try{var o=window[\"ClientAPI\"];var m=\"GoToPage\";"
            "if(!o||typeof o[m]!==\"function\")return false;o[m](3);return true;}"
            "catch(e){return false;}})()");
  EXPECT_NE(NotifyScript("AreaAPI", "CollectionChanged").find("o[m]();"), std::string::npos);
  // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in an int, and
  // it must be printed whole.
  EXPECT_NE(NotifyScript("ClientAPI", "GoToPage", -2147483647 - 1).find("o[m](-2147483648);"),
            std::string::npos);

  // Quotes, backslashes, line ends (U+2028 too), NUL and markup stay inside
  // the string literal.
  static const char kText[] = "a\"); alert(1); (\"\\\n\xE2\x80\xA8</script>\0z";
  // sizeof minus one keeps the embedded NUL and the 'z' after it, and drops only the array's own
  // terminator.
  const std::string text(kText, sizeof(kText) - 1);
  const std::string script = NotifyScript("ClientAPI", "ChangedAttr", text);
  EXPECT_NE(script.find("o[m](\"a\\\"); alert(1); (\\\"\\\\\\n\\u2028<\\/script>\\u0000z\");"),
            std::string::npos)
      << script;
  for (const char c : script) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << script;
  // Names are literals too.
  EXPECT_NE(NotifyScript("x\"]", "y").find("window[\"x\\\"]\"]"), std::string::npos);
}

}  // namespace
}  // namespace UiDeck

namespace UiDeck {
namespace {

// The third death within a minute stops the reloads; deaths spread wider
// never do.
TEST(PageCrashLimit, TheThirdDeathWithinAMinuteIsTheLast) {
  using std::chrono::seconds;
  // Starting an hour past the clock's zero keeps every instant used here after it.
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  PageCrashLimit spread;
  // At 31 s apart, any three deaths span 62 s, more than a minute, so all ten reloads are allowed.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(spread.AllowReload(t0 + seconds(31 * i))) << i;

  PageCrashLimit close;
  EXPECT_TRUE(close.AllowReload(t0));
  EXPECT_TRUE(close.AllowReload(t0 + seconds(30)));
  // Deaths at 0, 30 and 59 s make three within a minute, so the third is refused.
  EXPECT_FALSE(close.AllowReload(t0 + seconds(59)));
}

}  // namespace
}  // namespace UiDeck
