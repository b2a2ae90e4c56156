// A small OLE container of our own for the system web-browser control: the
// control is created in place inside a child window of the frame, finds
// the page's window.external through GetExternal, and is asked the host's
// questions of IDocHostUIHandler (no border, no scroll bars, no context
// menu outside fields and selections, no replacement drop target, nothing
// translated) and of IOleCommandTarget (no script-error dialog). Its
// events keep the page in place: no new window, no address outside the
// layout, and a message instead of the browser's error page. Windows only;
// user-interface thread only.
//
// The site and the objects handed to the control with it (the in-place
// frame, the events sink) are one reference-counted object: BrowserHost
// holds one reference and closes the control when it goes; the control may
// keep its own references a little longer, and the site dies on the last
// Release.
#pragma once

#include <windows.h>
// After windows.h:
#include <oaidl.h>

#include <functional>
#include <memory>
#include <string>

namespace atl_web_core {

class BrowserSite;

class BrowserHost {
 public:
  // What the control tells its host, on the user-interface thread.
  struct Callbacks {
    // The top-level document has loaded completely, its scripts run
    // (DocumentComplete). The page moves between its routes by the
    // fragment of its address, which loads no new document; nothing tells
    // when a document goes.
    std::function<void()> pageLoaded;
    // The top-level page could not be shown (NavigateError); the browser's
    // own error page has been refused.
    std::function<void()> pageFailed;
  };

  // Creates the control inside host (a child window of frame) and begins
  // loading url (a local file path). external is handed to the page as
  // window.external, with a reference added on each request. Only files
  // inside layoutFolder (a Windows path) are shown. nullptr with the
  // failing step's result in *result.
  static std::unique_ptr<BrowserHost> Create(HWND frame, HWND host, IDispatch* external,
                                             const std::wstring& url,
                                             const std::string& layoutFolder, Callbacks callbacks,
                                             HRESULT* result);
  // Deactivates and closes the control and lets go of the site; the
  // callbacks are never called again.
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // The control fills rect of the host window.
  void Resize(const RECT& rect);
  // UI-activates the control, which takes the keyboard focus.
  void Activate();
  // The frame window was activated or deactivated: told to the control's
  // in-place active object.
  void FrameActivated(bool active);
  // A keyboard or mouse message for the control's own keys (Tab, Enter,
  // the arrows): true when the control took it.
  bool TranslateAccelerator(MSG* message);
  // Whether the page's focused element takes typed text.
  bool FocusInTextField();
  // Zooms the page to percent (100 at 96 DPI) now, if a document is
  // there, and every document that loads from now on. True when the
  // current document took it.
  bool SetZoom(int percent);
  // Calls api.method(argument) in the page: argument is a BSTR, an integer
  // or nothing (null). False when any step fails: no document yet, no such
  // object or method, a script error.
  bool CallPage(const std::wstring& api, const std::wstring& method, VARIANT* argument);
  // Whether the control tells its loads; when it does not (its events
  // cannot be had), no load is ever reported.
  bool TellsPageLoads() const;

  // For the tests under Wine: the site as the control sees it, the events
  // sink as the control calls it, the control, and how many sites are
  // alive in the process.
  IUnknown* SiteForTesting() const;
  IDispatch* EventSinkForTesting() const;
  IUnknown* ControlForTesting() const;
  static int LiveSitesForTesting();

 private:
  BrowserHost() = default;
  // One reference of the site's count.
  BrowserSite* m_site = nullptr;
};

}  // namespace atl_web_core
