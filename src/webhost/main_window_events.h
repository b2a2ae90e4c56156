// What a port's main window tells its owner, the controller. Called on the
// user-interface thread.
#pragma once

namespace atl_web_core {

class IMainWindowEvents {
 public:
  virtual ~IMainWindowEvents() = default;
  // The desktop session is ending (SIGTERM, SIGHUP, the end of the logon
  // session). Called before the window closes; the message loop returns
  // afterwards.
  virtual void OnSessionEnding() = 0;
  // The session ends now (Windows: WM_ENDSESSION), after OnSessionEnding,
  // and the process may be ended as soon as this returns: what must not be
  // left behind is done before returning (the run stays saved for the next
  // logon, the working folder goes). The window still exists; it closes
  // afterwards, if the process lives that long.
  virtual void OnSessionEnded() = 0;
  // The page's web process died and the page is loading again.
  // Notifications sent from here on reach the new page once it has loaded:
  // the place to give it back the program's state.
  virtual void OnPageRestarted() = 0;
  // The person asked the system to close the window (the title bar's X,
  // Alt+F4, WM_CLOSE, the window manager's close), not the page: true lets
  // it close, false keeps it open (the page asks first whether to stop).
  virtual bool OnCloseRequested() { return true; }
};

}  // namespace atl_web_core
