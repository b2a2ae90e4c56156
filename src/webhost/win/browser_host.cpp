/*
 * Hosts the browser control inside a window. BrowserSite is one reference-counted COM object that
 * answers as the control's client site, in-place site, document-host UI handler and command
 * target. It embeds an in-place frame and an events sink, both of which forward their reference
 * counting to it. BrowserHost::Create builds the site, creates and in-place activates the control,
 * turns off drops and browser dialogs, connects the sink and navigates; the destructor closes the
 * site before dropping its one reference. Sink events go through DecideNavigation to cancel
 * navigations, new windows and error pages, and a top-level DocumentComplete reapplies the zoom
 * and reports the load.
 */
#include "webhost/win/browser_host.h"

// After windows.h:
#include <exdisp.h>
#include <exdispid.h>
// CGID_DocHostCommandHandler is defined here: no import library has it.
#include <initguid.h>
// After initguid.h:
#include <mshtmhst.h>
#include <mshtml.h>
#include <ole2.h>

#include <atomic>
#include <utility>

#include "support/com_holders_win.h"
#include "support/text.h"
#include "webhost/host_rules.h"
#include "webhost/win/page_script_call.h"

namespace atl_web_core {

using QuickKit::ComPtr;

// COM interfaces have no virtual destructor: objects are never deleted
// through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// Counts BrowserSite objects constructed and not yet deleted: raised in the constructor and
// lowered in the private destructor, which only the last Release reaches. LiveSitesForTesting
// reads it.
std::atomic<int> g_liveSites{0};

// An argument of an event as the control passes it: by value, or by
// reference to a VARIANT.
VARIANT* Deref(VARIANT* value) {
  // Only one level of indirection is followed; a by-reference VARIANT that itself holds another
  // reference is returned as it stands.
  if (value != nullptr && V_VT(value) == (VT_BYREF | VT_VARIANT)) return V_VARIANTREF(value);
  return value;
}

// Accepts a BSTR held directly or by reference. A null argument, any other type or a null BSTR all
// give an empty string.
std::string TextOf(VARIANT* value) {
  value = Deref(value);
  if (value == nullptr) return {};
  BSTR text = nullptr;
  if (V_VT(value) == VT_BSTR) text = V_BSTR(value);
  if (V_VT(value) == (VT_BYREF | VT_BSTR) && V_BSTRREF(value) != nullptr) text = *V_BSTRREF(value);
  if (text == nullptr) return {};
  // The length comes from SysStringLen rather than a terminator search, so the text is not cut
  // short at an embedded NUL.
  return QuickKit::WideToUtf8(std::wstring(text, ::SysStringLen(text)));
}

// The pointer is borrowed: no AddRef is made, so the caller must not Release it. A null reference
// or any other type gives null.
IDispatch* DispatchOf(VARIANT* value) {
  value = Deref(value);
  if (value == nullptr) return nullptr;
  if (V_VT(value) == VT_DISPATCH) return V_DISPATCH(value);
  if (V_VT(value) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(value) != nullptr)
    return *V_DISPATCHREF(value);
  return nullptr;
}

// Cancel arguments are VT_BOOL by reference; the verdict only ever sets it.
void Cancel(VARIANT* value) {
  value = Deref(value);
  // Anything other than a non-null by-reference VT_BOOL is left alone, so a malformed argument
  // simply means the action goes ahead.
  if (value != nullptr && V_VT(value) == (VT_BYREF | VT_BOOL) && V_BOOLREF(value) != nullptr)
    *V_BOOLREF(value) = VARIANT_TRUE;
}

// The frame's side of in-place activation: no menus, no tool space, no
// status text. Lives inside BrowserSite and counts on it: a reference to
// the frame keeps the site.
class InPlaceFrame final : public IOleInPlaceFrame {
 public:
  // The frame has no reference count of its own: AddRef and Release go to lifetime, which is the
  // site's IUnknown, so any reference handed out for the frame keeps the whole site alive.
  InPlaceFrame(IUnknown& lifetime, HWND frame) : m_lifetime(lifetime), m_frame(frame) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) ||
        IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *object = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_lifetime.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_lifetime.Release(); }

  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_frame;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // No tool space is offered to the control, so it never places toolbars on the frame.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
    return INPLACE_E_NOTOOLSPACE;
  }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  // Replaces the held active object. The AddRef is needed because the raw slot from Out takes
  // ownership of one reference. A null object just clears it, after which accelerators and frame
  // activation reach nobody.
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
    m_active.Reset();
    if (object != nullptr) {
      object->AddRef();
      *m_active.Out() = object;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE means the frame did not handle the key, so it goes on through normal processing.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  IOleInPlaceActiveObject* ActiveObject() const { return m_active.Get(); }
  // Called from Close so that the frame's reference no longer keeps the control's active object
  // alive after the site lets go.
  void Clear() { m_active.Reset(); }

 private:
  IUnknown& m_lifetime;
  HWND m_frame;
  ComPtr<IOleInPlaceActiveObject> m_active;
};

// What the events sink asks of its site.
class IEventsOwner {
 public:
  virtual IWebBrowser2* TopLevelBrowser() const = 0;
  virtual void DocumentComplete() = 0;
  virtual void PageFailed() = 0;
  virtual const std::string& LayoutFolder() const = 0;

 protected:
  // The protected non-virtual destructor means an owner can never be deleted through this
  // interface; BrowserSite implements it privately.
  ~IEventsOwner() = default;
};

// The sink of the control's events (DWebBrowserEvents2): the page's loads,
// and what the browser would do on its own (navigate, open a window, show
// its error page), each put to DecideNavigation. Lives inside BrowserSite
// and counts on it.
class BrowserEvents final : public IDispatch {
 public:
  BrowserEvents(IUnknown& lifetime, IEventsOwner& owner) : m_lifetime(lifetime), m_owner(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_lifetime.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_lifetime.Release(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Arguments come in reverse order (the last in rgvarg[0]).
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // A call with no parameters, or with a count but no array, is ignored rather than read.
    if (params == nullptr || (params->cArgs > 0 && params->rgvarg == nullptr)) return S_OK;
    VARIANT* args = params->rgvarg;
    const UINT count = params->cArgs;
    switch (id) {
      case DISPID_DOCUMENTCOMPLETE:  // (frame, URL): only the top-level document's counts
        // DocumentComplete fires once per frame. With two arguments reversed, args[1] is the
        // frame, and only the top-level browser's own completion counts as a page load.
        if (count >= 2 && IsTopLevel(DispatchOf(&args[1]))) m_owner.DocumentComplete();
        break;
      case DISPID_BEFORENAVIGATE2:  // (frame, URL, flags, target, post data, headers, cancel)
        // With seven reversed arguments, the frame is args[6], the URL args[5] and the cancel flag
        // args[0]. For example, a top-level navigation to a file outside the layout folder is put
        // to DecideNavigation as top-level but not inside.
        if (count >= 7) {
          const bool inside =
              UiDeck::IsInsideWindowsLayout(TextOf(&args[5]), m_owner.LayoutFolder());
          if (UiDeck::DecideNavigation(UiDeck::BrowserEvent::kNavigate,
                                       IsTopLevel(DispatchOf(&args[6])), inside)
                  .cancel)
            Cancel(&args[0]);
        }
        break;
      case DISPID_NEWWINDOW2:  // (new browser, cancel)
        // NewWindow2 carries (browser, cancel), so the cancel flag is args[0]. Every new window is
        // put to DecideNavigation as top-level and outside the layout.
        if (count >= 2 &&
            UiDeck::DecideNavigation(UiDeck::BrowserEvent::kNewWindow, true, false).cancel)
          Cancel(&args[0]);
        break;
      case DISPID_NEWWINDOW3:  // (new browser, cancel, flags, URL context, URL)
        // NewWindow3 has five reversed arguments, so its cancel flag sits at args[3], not at
        // args[0].
        if (count >= 5 &&
            UiDeck::DecideNavigation(UiDeck::BrowserEvent::kNewWindow, true, false).cancel)
          Cancel(&args[3]);
        break;
      case DISPID_NAVIGATEERROR: {  // (frame, URL, target frame, status, cancel)
        if (count < 5) break;
        // The frame is args[4] and the cancel flag args[0]. The verdict can both suppress the
        // browser's error page and ask the owner to report the failure, and it acts on each
        // independently.
        const UiDeck::NavigationVerdict verdict = UiDeck::DecideNavigation(
            UiDeck::BrowserEvent::kNavigateError, IsTopLevel(DispatchOf(&args[4])), false);
        if (verdict.cancel) Cancel(&args[0]);
        if (verdict.showError) m_owner.PageFailed();
        break;
      }
      default:
        break;
    }
    // Every event, known or not, is answered S_OK; the control takes the decisions only through
    // the cancel arguments.
    return S_OK;
  }

 private:
  // COM object identity is defined only by IUnknown, so both pointers are queried for it and
  // compared; the raw pointers could differ even for one object. The result is false before the
  // control's IWebBrowser2 is held, or for a null frame.
  bool IsTopLevel(IDispatch* frame) const {
    IWebBrowser2* browser = m_owner.TopLevelBrowser();
    if (frame == nullptr || browser == nullptr) return false;
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    return SUCCEEDED(frame->QueryInterface(IID_IUnknown, a.OutVoid())) &&
           SUCCEEDED(browser->QueryInterface(IID_IUnknown, b.OutVoid())) && a.Get() == b.Get();
  }

  IUnknown& m_lifetime;
  IEventsOwner& m_owner;
};

}  // namespace

// The client site of the control: in-place site and the host's answers to
// the browser, with the in-place frame and the events sink inside it. One
// reference-counted object, deleted on its last Release: BrowserHost holds
// one reference and closes the control before it lets go of it.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IDocHostUIHandler,
                          public IOleCommandTarget,
                          private IEventsOwner {
 public:
  // The reference count starts at 1, which is BrowserHost's reference. The frame and the sink are
  // given the site's IOleClientSite side as their lifetime. external is borrowed: the site takes
  // no reference of its own on it.
  BrowserSite(HWND frame, HWND host, IDispatch* external, std::string layoutFolder,
              BrowserHost::Callbacks callbacks)
      : m_host(host),
        m_external(external),
        m_layoutFolder(std::move(layoutFolder)),
        m_callbacks(std::move(callbacks)),
        m_frame(*static_cast<IOleClientSite*>(this), frame),
        m_sink(*static_cast<IOleClientSite*>(this), *this) {
    ++g_liveSites;
  }
  BrowserSite(const BrowserSite&) = delete;
  BrowserSite& operator=(const BrowserSite&) = delete;

  // Each failing step returns its HRESULT at once and leaves the site half built.
  // BrowserHost::Create then drops the host, whose destructor closes whatever was set up.
  HRESULT Create(const std::wstring& url) {
    HRESULT hr = ::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    m_object.OutVoid());
    if (FAILED(hr)) return hr;
    // The client site has to be set before DoVerb, because in-place activation asks the site for
    // its window and context (GetWindow, GetWindowContext).
    hr = m_object->SetClientSite(this);
    if (FAILED(hr)) return hr;
    RECT rect{};
    ::GetClientRect(m_host, &rect);
    hr = m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_host, &rect);
    if (FAILED(hr)) return hr;
    hr = m_object->QueryInterface(__uuidof(IWebBrowser2), m_browser.OutVoid());
    if (FAILED(hr)) return hr;
    // The page takes no drops; the window chain's targets go too (see
    // MainWindow's drop setup).
    m_browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    // No dialog of the browser's own (script errors, security prompts)
    // ever stands in front of the page.
    m_browser->put_Silent(VARIANT_TRUE);
    // The sink is connected before Navigate so that the first page's DocumentComplete is seen. A
    // failed Advise is silent here, and TellsPageLoads then reports false.
    Advise();
    QuickKit::Bstr address = QuickKit::Bstr::FromUtf8(QuickKit::WideToUtf8(url));
    // One VT_EMPTY variant stands for each of the optional flags, target frame, post data and
    // headers.
    VARIANT empty;
    ::VariantInit(&empty);
    return m_browser->Navigate(address.Get(), &empty, &empty, &empty, &empty);
  }

  // Lets go of the control and of everything it was given; the control's
  // own references to the site may still come back later, and find a
  // site that answers but tells nobody.
  void Close() {
    // The callbacks go first, so any event that arrives while the control is being torn down calls
    // nobody.
    m_callbacks = {};
    if (m_events) {
      // The cookie from Advise ends the connection before the connection point itself is released.
      m_events->Unadvise(m_eventsCookie);
      m_events.Reset();
    }
    m_frame.Clear();
    m_browser.Reset();
    // The control is deactivated in place, closed without saving, and then loses its client site,
    // which gives back the control's own reference to this site.
    if (m_object) {
      ComPtr<IOleInPlaceObject> inPlace;
      if (SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())))
        inPlace->InPlaceDeactivate();
      m_object->Close(OLECLOSE_NOSAVE);
      m_object->SetClientSite(nullptr);
      m_object.Reset();
    }
  }

  // True only once Advise has succeeded, and false again after Close.
  bool TellsPageLoads() const { return static_cast<bool>(m_events); }
  IOleObject* Object() const { return m_object.Get(); }
  IWebBrowser2* Browser() const { return m_browser.Get(); }
  IOleInPlaceActiveObject* ActiveObject() const { return m_frame.ActiveObject(); }
  IDispatch* Sink() { return &m_sink; }

  // The percentage is stored even when it cannot be applied yet, so the next top-level
  // DocumentComplete applies it. The return value says only whether it took effect now.
  bool SetZoom(int percent) {
    m_zoom = percent;
    return ApplyZoom();
  }

  // IUnknown, shared by the site's interfaces; the frame and the sink
  // count here too.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *object = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *object = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, __uuidof(IDocHostUIHandler))) {
      *object = static_cast<IDocHostUIHandler*>(this);
    } else if (IsEqualIID(iid, IID_IOleCommandTarget)) {
      *object = static_cast<IOleCommandTarget*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The count is atomic, though every caller shown here is on the user-interface thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    // The destructor is private, so this is the only place a site is deleted. After it, left is
    // returned without touching any member.
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite.
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    // No container is offered, so the control cannot enumerate sibling objects.
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_host;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite.
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                             IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    // All five out parameters are required; a missing one fails the whole call before anything is
    // written.
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
        info == nullptr)
      return E_POINTER;
    *frame = &m_frame;
    // The frame handed out is counted on the site, so the control's hold on the frame keeps the
    // site alive.
    m_frame.AddRef();
    *document = nullptr;
    ::GetClientRect(m_host, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    // The frame window reported is the host's top-level ancestor, not the host itself.
    info->hwndFrame = ::GetAncestor(m_host, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override {
    ComPtr<IOleInPlaceObject> inPlace;
    // The control asked to move, so it is given the requested rectangle as both its position and
    // its clip.
    if (m_object && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())))
      inPlace->SetObjectRects(position, position);
    return S_OK;
  }

  // IDocHostUIHandler: the browser's questions to its host.
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD kind, POINT*, IUnknown*, IDispatch*) override {
    // S_FALSE lets the browser show its own menu; S_OK shows none.
    return UiDeck::ShowsContextMenu(kind == CONTEXT_MENU_CONTROL, kind == CONTEXT_MENU_TEXTSELECT)
               ? S_FALSE
               : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    // Only dwFlags is set; the other fields of info are left as the browser passed them.
    if (info == nullptr) return E_POINTER;
    // The page fills the window exactly: no sunken border, no scroll bars;
    // its controls in the system's theme. The process is DPI-aware
    // (manifest), and the page's zoom follows the window's monitor
    // (SetZoom).
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME |
                    DOCHOSTUIFLAG_DPI_AWARE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                   IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
    return S_FALSE;  // the browser's own keys are filtered before they get here
  }
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    if (key != nullptr) *key = nullptr;
    return S_FALSE;
  }
  // S_FALSE with no replacement keeps the control's own drop target, which Create has already
  // switched off with RegisterAsDropTarget.
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** replacement) override {
    if (replacement != nullptr) *replacement = nullptr;
    return S_FALSE;
  }
  // This object is what the page's scripts reach as window.external. It is returned with a
  // reference for the caller; without one, null and S_FALSE are returned.
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
    if (external == nullptr) return E_POINTER;
    *external = m_external;
    if (m_external == nullptr) return S_FALSE;
    m_external->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) override {
    if (translated != nullptr) *translated = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** replacement) override {
    if (replacement != nullptr) *replacement = nullptr;
    return S_FALSE;
  }

  // IOleCommandTarget: the document host's commands. A script error is
  // answered here: the page's scripts keep running and no dialog is shown.
  HRESULT STDMETHODCALLTYPE QueryStatus(const GUID* group, ULONG count, OLECMD commands[],
                                        OLECMDTEXT*) override {
    if (commands == nullptr && count > 0) return E_POINTER;
    if (group != nullptr && !IsEqualGUID(*group, CGID_DocHostCommandHandler))
      return OLECMDERR_E_UNKNOWNGROUP;
    for (ULONG i = 0; i < count; ++i) {
      commands[i].cmdf = group != nullptr && commands[i].cmdID == OLECMDID_SHOWSCRIPTERROR
                             ? OLECMDF_SUPPORTED | OLECMDF_ENABLED
                             : 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD id, DWORD, VARIANT*,
                                 VARIANT* out) override {
    // The standard group (null) is not ours: the control does its own.
    if (group == nullptr) return OLECMDERR_E_NOTSUPPORTED;
    if (!IsEqualGUID(*group, CGID_DocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
    if (id != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
    // The old contents of out are cleared before VT_BOOL is written, so nothing it held is leaked.
    if (out != nullptr) {
      ::VariantClear(out);
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = VARIANT_TRUE;  // keep running the page's scripts
    }
    return S_OK;  // handled: no dialog
  }

 private:
  // A private destructor forces every deletion through Release.
  ~BrowserSite() { --g_liveSites; }

  // IEventsOwner.
  IWebBrowser2* TopLevelBrowser() const override { return m_browser.Get(); }
  // This is reached only for the top-level document, since the sink filters frames by IsTopLevel.
  void DocumentComplete() override {
    // The zoom belongs to the document: each new one gets it again.
    ApplyZoom();
    if (m_callbacks.pageLoaded) m_callbacks.pageLoaded();
  }
  void PageFailed() override {
    if (m_callbacks.pageFailed) m_callbacks.pageFailed();
  }
  const std::string& LayoutFolder() const override { return m_layoutFolder; }

  bool ApplyZoom() {
    // Nothing is sent before the control's IWebBrowser2 is held, or while no positive zoom has
    // been asked (m_zoom starts at 0). For example, SetZoom(150) sends VT_I4 150 with
    // OLECMDID_OPTICAL_ZOOM, without a prompt.
    if (!m_browser || m_zoom <= 0) return false;
    VARIANT zoom;
    ::VariantInit(&zoom);
    V_VT(&zoom) = VT_I4;
    V_I4(&zoom) = m_zoom;
    return SUCCEEDED(
        m_browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &zoom, nullptr));
  }

  // The events sink, connected before the first navigation.
  void Advise() {
    // A failure at any step leaves m_events null and the sink unconnected.
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(m_browser->QueryInterface(IID_IConnectionPointContainer, container.OutVoid())))
      return;
    ComPtr<IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Out()))) return;
    if (FAILED(point->Advise(&m_sink, &m_eventsCookie))) return;
    *m_events.Out() = point.Detach();
  }

  std::atomic<ULONG> m_references{1};
  HWND m_host;
  // A borrowed pointer, handed out by GetExternal with a fresh reference each time.
  IDispatch* m_external;
  std::string m_layoutFolder;
  BrowserHost::Callbacks m_callbacks;
  // 0 means no zoom has been asked, and ApplyZoom skips it.
  int m_zoom = 0;
  InPlaceFrame m_frame;
  BrowserEvents m_sink;
  ComPtr<IOleObject> m_object;
  ComPtr<IWebBrowser2> m_browser;
  ComPtr<IConnectionPoint> m_events;
  DWORD m_eventsCookie = 0;
};

#pragma GCC diagnostic pop

// result is written on every path, so it must point at a valid HRESULT. On failure it holds the
// failing step's code while the function returns null.
std::unique_ptr<BrowserHost> BrowserHost::Create(HWND frame, HWND host, IDispatch* external,
                                                 const std::wstring& url,
                                                 const std::string& layoutFolder,
                                                 Callbacks callbacks, HRESULT* result) {
  std::unique_ptr<BrowserHost> created(new BrowserHost());
  created->m_site = new BrowserSite(frame, host, external, layoutFolder, std::move(callbacks));
  *result = created->m_site->Create(url);
  // Returning null destroys created, whose destructor closes the half-built control and gives up
  // the site's first reference.
  if (FAILED(*result)) return nullptr;
  return created;
}

// Close comes before Release, so even if the control still holds references to the site, the
// surviving site has no control and no callbacks.
BrowserHost::~BrowserHost() {
  if (m_site == nullptr) return;
  m_site->Close();
  m_site->Release();
}

// Both the position and the clip are set to rect, in the host's client coordinates.
void BrowserHost::Resize(const RECT& rect) {
  ComPtr<IOleInPlaceObject> inPlace;
  if (SUCCEEDED(m_site->Object()->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid())))
    inPlace->SetObjectRects(&rect, &rect);
}

void BrowserHost::Activate() {
  RECT rect{};
  HWND host = nullptr;
  // GetWindow gives the host window, whose client rectangle the control is UI-activated into.
  m_site->GetWindow(&host);
  ::GetClientRect(host, &rect);
  m_site->Object()->DoVerb(OLEIVERB_UIACTIVATE, nullptr, m_site, 0, host, &rect);
}

void BrowserHost::FrameActivated(bool active) {
  // Nothing is forwarded until the control has registered an active object through the frame's
  // SetActiveObject.
  if (IOleInPlaceActiveObject* object = m_site->ActiveObject())
    object->OnFrameWindowActivate(active ? TRUE : FALSE);
}

bool BrowserHost::TellsPageLoads() const { return m_site->TellsPageLoads(); }

bool BrowserHost::TranslateAccelerator(MSG* message) {
  IOleInPlaceActiveObject* active = m_site->ActiveObject();
  // True only when the control consumed the key (S_OK). S_FALSE, an error or no active object lets
  // the caller dispatch the message normally.
  return active != nullptr && active->TranslateAccelerator(message) == S_OK;
}

// Reads the focused element's tag, input type, read-only state and content-editable state, and
// lets IsTextEntry decide. Any failure to reach the document or its active element gives false.
bool BrowserHost::FocusInTextField() {
  ComPtr<IDispatch> document;
  if (FAILED(m_site->Browser()->get_Document(document.Out())) || !document) return false;
  ComPtr<IHTMLDocument2> html;
  if (FAILED(document->QueryInterface(__uuidof(IHTMLDocument2), html.OutVoid()))) return false;
  ComPtr<IHTMLElement> element;
  if (FAILED(html->get_activeElement(element.Out())) || !element) return false;
  std::string tag;
  BSTR text = nullptr;
  if (SUCCEEDED(element->get_tagName(&text)) && text != nullptr) {
    tag = QuickKit::WideToUtf8(text);
    ::SysFreeString(text);
  }
  std::string type;
  bool readOnly = false;
  ComPtr<IHTMLInputElement> input;
  if (SUCCEEDED(element->QueryInterface(__uuidof(IHTMLInputElement), input.OutVoid()))) {
    text = nullptr;
    if (SUCCEEDED(input->get_type(&text)) && text != nullptr) {
      type = QuickKit::WideToUtf8(text);
      ::SysFreeString(text);
    }
    VARIANT_BOOL flag = VARIANT_FALSE;
    readOnly = SUCCEEDED(input->get_readOnly(&flag)) && flag != VARIANT_FALSE;
  }
  ComPtr<IHTMLTextAreaElement> area;
  // An element that is a text area takes its read-only state from that interface, overriding
  // anything read through the input interface.
  if (SUCCEEDED(element->QueryInterface(__uuidof(IHTMLTextAreaElement), area.OutVoid()))) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    readOnly = SUCCEEDED(area->get_readOnly(&flag)) && flag != VARIANT_FALSE;
  }
  bool editable = false;
  ComPtr<IHTMLElement3> element3;
  if (SUCCEEDED(element->QueryInterface(__uuidof(IHTMLElement3), element3.OutVoid()))) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    editable = SUCCEEDED(element3->get_isContentEditable(&flag)) && flag != VARIANT_FALSE;
  }
  return UiDeck::IsTextEntry(tag, type, editable, readOnly);
}

bool BrowserHost::SetZoom(int percent) { return m_site->SetZoom(percent); }

// The site's IOleClientSite side is returned as its IUnknown, without adding a reference.
IUnknown* BrowserHost::SiteForTesting() const { return static_cast<IOleClientSite*>(m_site); }

IDispatch* BrowserHost::EventSinkForTesting() const { return m_site->Sink(); }

IUnknown* BrowserHost::ControlForTesting() const { return m_site->Object(); }

int BrowserHost::LiveSitesForTesting() { return g_liveSites.load(); }

// The document's script object is handed to CallPageScript. The result is false when no document
// is loaded yet, when the document is not HTML, or when any step fails.
bool BrowserHost::CallPage(const std::wstring& api, const std::wstring& method, VARIANT* argument) {
  ComPtr<IDispatch> document;
  if (FAILED(m_site->Browser()->get_Document(document.Out())) || !document) return false;
  ComPtr<IHTMLDocument2> html;
  if (FAILED(document->QueryInterface(__uuidof(IHTMLDocument2), html.OutVoid()))) return false;
  ComPtr<IDispatch> script;
  if (FAILED(html->get_Script(script.Out())) || !script) return false;
  return SUCCEEDED(CallPageScript(script.Get(), api, method, argument));
}

}  // namespace atl_web_core
