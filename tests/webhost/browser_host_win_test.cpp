// The browser site's OLE contract under Wine, with the test playing the
// control's side: it takes and gives back references as the control does,
// hands the site a counting window.external, and fires the control's
// events at the sink with the arguments as the control passes them. Wine's
// WebBrowser object is real (its references count too); it has no HTML
// engine, so no page ever loads.
#include "webhost/win/browser_host.h"

#include <windows.h>
// After windows.h:
#include <docobj.h>
#include <exdisp.h>
#include <exdispid.h>
#include <initguid.h>
// After initguid.h:
#include <mshtmhst.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ole_fakes_win.h"
#include "support/com_holders_win.h"
#include "support/text.h"
#include "wine_desktop_win.h"

namespace atl_web_core {
namespace {

using QuickKit::ComPtr;

std::string TestLayoutFolder() {
  const std::string page = NORVANE_TEST_PAGE;
  return page.substr(0, page.find_last_of('\\'));
}

// A frame with a child to host the control, and the control in it.
class BrowserHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QuickKit::test::WaitForWineDesktop());
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    m_frame = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 858,
                                610, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_frame, nullptr);
    m_host = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               858, 610, m_frame, nullptr, nullptr, nullptr);
    ASSERT_NE(m_host, nullptr);
    m_sitesBefore = BrowserHost::LiveSitesForTesting();
    BrowserHost::Callbacks callbacks;
    callbacks.pageFailed = [this] { ++m_pageFailures; };
    HRESULT result = E_FAIL;
    m_browser =
        BrowserHost::Create(m_frame, m_host, &m_external, QuickKit::Utf8ToWide(NORVANE_TEST_PAGE),
                            TestLayoutFolder(), std::move(callbacks), &result);
    ASSERT_NE(m_browser, nullptr) << std::hex << result;
  }
  void TearDown() override {
    m_browser.reset();
    if (m_frame != nullptr) ::DestroyWindow(m_frame);
    ::OleUninitialize();
  }

  HWND m_frame = nullptr;
  HWND m_host = nullptr;
  CountingDispatch m_external;
  int m_sitesBefore = 0;
  int m_pageFailures = 0;
  std::unique_ptr<BrowserHost> m_browser;
};

// Every interface of one object gives the same IUnknown, and each reaches
// every other (reflexive, symmetric, transitive); an interface it does not
// have is refused with a null pointer.
void ExpectOneIdentity(IUnknown* object, const std::vector<IID>& interfaces, const char* what) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK) << what;
  for (const IID& from : interfaces) {
    ComPtr<IUnknown> first;
    ASSERT_EQ(object->QueryInterface(from, first.OutVoid()), S_OK) << what;
    ComPtr<IUnknown> back;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK) << what;
    EXPECT_EQ(back.Get(), identity.Get()) << what;
    for (const IID& to : interfaces) {
      ComPtr<IUnknown> other;
      EXPECT_EQ(first->QueryInterface(to, other.OutVoid()), S_OK) << what;
    }
  }
  void* none = &identity;
  EXPECT_EQ(object->QueryInterface(IID_IOleObject, &none), E_NOINTERFACE) << what;
  EXPECT_EQ(none, nullptr) << what;
}

TEST_F(BrowserHostTest, ReferencesCountAndIdentitiesHold) {
  IUnknown* site = m_browser->SiteForTesting();
  EXPECT_EQ(BrowserHost::LiveSitesForTesting(), m_sitesBefore + 1);
  ExpectOneIdentity(site,
                    {IID_IOleClientSite, IID_IOleWindow, IID_IOleInPlaceSite,
                     __uuidof(IDocHostUIHandler), IID_IOleCommandTarget},
                    "site");
  ExpectOneIdentity(m_browser->EventSinkForTesting(), {IID_IDispatch, DIID_DWebBrowserEvents2},
                    "events sink");

  // The in-place frame handed out with the window context is an object of
  // its own, and a reference to it holds a reference.
  ComPtr<IOleInPlaceSite> inPlace;
  ASSERT_EQ(site->QueryInterface(IID_IOleInPlaceSite, inPlace.OutVoid()), S_OK);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof(info);
  ASSERT_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(document, nullptr);
  ExpectOneIdentity(frame, {IID_IOleWindow, IID_IOleInPlaceUIWindow, IID_IOleInPlaceFrame},
                    "in-place frame");
  HWND frameWindow = nullptr;
  EXPECT_EQ(frame->GetWindow(&frameWindow), S_OK);
  EXPECT_EQ(frameWindow, m_frame);

  // window.external: one reference per request, given back by the caller.
  ComPtr<IDocHostUIHandler> handler;
  ASSERT_EQ(site->QueryInterface(__uuidof(IDocHostUIHandler), handler.OutVoid()), S_OK);
  const LONG before = m_external.references;
  IDispatch* external = nullptr;
  ASSERT_EQ(handler->GetExternal(&external), S_OK);
  EXPECT_EQ(external, &m_external);
  EXPECT_EQ(m_external.references, before + 1);
  external->Release();
  handler.Reset();
  inPlace.Reset();

  // A caller that keeps the frame past the host keeps the whole site: it
  // still answers, and goes on the last Release.
  m_browser.reset();
  EXPECT_EQ(BrowserHost::LiveSitesForTesting(), m_sitesBefore + 1);
  EXPECT_EQ(frame->GetWindow(&frameWindow), S_OK);
  EXPECT_EQ(frame->Release(), 0u);
  EXPECT_EQ(BrowserHost::LiveSitesForTesting(), m_sitesBefore);
  // Every reference to window.external, the control's included, is back.
  EXPECT_EQ(m_external.references, 1);
}

// The frame's activation reaches the object the control made active
// through the in-place frame, which holds it counted until it is replaced
// or the host goes.
TEST_F(BrowserHostTest, FrameActivationReachesTheActiveObject) {
  ComPtr<IOleInPlaceSite> inPlace;
  ASSERT_EQ(m_browser->SiteForTesting()->QueryInterface(IID_IOleInPlaceSite, inPlace.OutVoid()),
            S_OK);
  ComPtr<IOleInPlaceFrame> frame;
  IOleInPlaceUIWindow* document = nullptr;
  RECT position{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof(info);
  ASSERT_EQ(inPlace->GetWindowContext(frame.Out(), &document, &position, &clip, &info), S_OK);
  inPlace.Reset();

  RecordingActiveObject active;
  ASSERT_EQ(frame->SetActiveObject(&active, nullptr), S_OK);
  EXPECT_EQ(active.references, 2);
  m_browser->FrameActivated(false);
  m_browser->FrameActivated(true);
  EXPECT_EQ(active.frameActivations, (std::vector<BOOL>{FALSE, TRUE}));
  ASSERT_EQ(frame->SetActiveObject(nullptr, nullptr), S_OK);
  EXPECT_EQ(active.references, 1);
  m_browser->FrameActivated(false);  // nobody active: nothing told
  EXPECT_EQ(active.frameActivations.size(), 2u);

  ASSERT_EQ(frame->SetActiveObject(&active, nullptr), S_OK);
  frame.Reset();
  m_browser.reset();
  EXPECT_EQ(active.references, 1);  // let go when the host went
}

TEST_F(BrowserHostTest, HostAnswersBorderlessSilentAndWithoutScriptErrorDialogs) {
  IUnknown* site = m_browser->SiteForTesting();
  ComPtr<IDocHostUIHandler> handler;
  ASSERT_EQ(site->QueryInterface(__uuidof(IDocHostUIHandler), handler.OutVoid()), S_OK);
  DOCHOSTUIINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_EQ(handler->GetHostInfo(&info), S_OK);
  const DWORD wanted = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME |
                       DOCHOSTUIFLAG_DPI_AWARE;
  EXPECT_EQ(info.dwFlags & wanted, wanted);

  // A script error: handled (no dialog), and the page's scripts go on.
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(site->QueryInterface(IID_IOleCommandTarget, commands.OutVoid()), S_OK);
  VARIANT out;
  ::VariantInit(&out);
  EXPECT_EQ(commands->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out),
            S_OK);
  EXPECT_EQ(V_VT(&out), VT_BOOL);
  EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);
  OLECMD query{OLECMDID_SHOWSCRIPTERROR, 0};
  EXPECT_EQ(commands->QueryStatus(&CGID_DocHostCommandHandler, 1, &query, nullptr), S_OK);
  EXPECT_EQ(query.cmdf, static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED));
  // Other commands are the control's own: refused as the contract says,
  // the standard (null) group too.
  EXPECT_EQ(commands->Exec(&CGID_DocHostCommandHandler, OLECMDID_PRINT, 0, nullptr, nullptr),
            OLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(commands->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
            OLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(commands->Exec(&IID_IUnknown, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
            OLECMDERR_E_UNKNOWNGROUP);

  // The browser itself is silent.
  ComPtr<IWebBrowser2> browser;
  ASSERT_EQ(
      m_browser->ControlForTesting()->QueryInterface(__uuidof(IWebBrowser2), browser.OutVoid()),
      S_OK);
  VARIANT_BOOL silent = VARIANT_FALSE;
  EXPECT_EQ(browser->get_Silent(&silent), S_OK);
  EXPECT_EQ(silent, VARIANT_TRUE);
}

// An event as the control fires it: arguments in reverse order, the
// address and the other in-arguments as VARIANTs by reference, Cancel as
// a VT_BOOL by reference.
struct FiredEvent {
  VARIANT_BOOL cancel = VARIANT_FALSE;

  void Fire(IDispatch* sink, DISPID id, IDispatch* frame, const std::wstring& url) {
    QuickKit::Bstr address = QuickKit::Bstr::FromUtf8(QuickKit::WideToUtf8(url));
    VARIANT urlValue;
    ::VariantInit(&urlValue);
    V_VT(&urlValue) = VT_BSTR;
    V_BSTR(&urlValue) = address.Get();
    VARIANT empty;
    ::VariantInit(&empty);
    auto byRef = [](VARIANT* target) {
      VARIANT v;
      ::VariantInit(&v);
      V_VT(&v) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&v) = target;
      return v;
    };
    VARIANT frameArg;
    ::VariantInit(&frameArg);
    V_VT(&frameArg) = VT_DISPATCH;
    V_DISPATCH(&frameArg) = frame;
    VARIANT cancelArg;
    ::VariantInit(&cancelArg);
    V_VT(&cancelArg) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&cancelArg) = &cancel;
    std::vector<VARIANT> args;  // in declaration order, reversed below
    if (id == DISPID_BEFORENAVIGATE2) {
      args = {frameArg,      byRef(&urlValue), byRef(&empty), byRef(&empty),
              byRef(&empty), byRef(&empty),    cancelArg};
    } else if (id == DISPID_NEWWINDOW3) {
      VARIANT newBrowser;
      ::VariantInit(&newBrowser);
      V_VT(&newBrowser) = VT_BYREF | VT_DISPATCH;
      V_DISPATCHREF(&newBrowser) = &m_newBrowser;
      VARIANT flags;
      ::VariantInit(&flags);
      V_VT(&flags) = VT_I4;
      args = {newBrowser, cancelArg, flags, urlValue, urlValue};
    } else if (id == DISPID_NAVIGATEERROR) {
      args = {frameArg, byRef(&urlValue), byRef(&empty), byRef(&empty), cancelArg};
    }
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                 nullptr);
  }

 private:
  IDispatch* m_newBrowser = nullptr;
};

// What the browser would do on its own: only the layout's files, no new
// window, and a message instead of its error page for the page itself.
TEST_F(BrowserHostTest, EventsKeepThePageInPlace) {
  IDispatch* sink = m_browser->EventSinkForTesting();
  ComPtr<IDispatch> topLevel;
  ASSERT_EQ(m_browser->ControlForTesting()->QueryInterface(IID_IDispatch, topLevel.OutVoid()),
            S_OK);
  const std::wstring layout = QuickKit::Utf8ToWide(TestLayoutFolder());
  std::wstring layoutUrl = L"file:///" + layout;
  for (wchar_t& c : layoutUrl)
    if (c == L'\\') c = L'/';

  const struct {
    DISPID id;
    bool topLevel;
    std::wstring url;
    bool cancel;
    int failures;
  } rows[] = {
      {DISPID_BEFORENAVIGATE2, true, std::wstring(QuickKit::Utf8ToWide(NORVANE_TEST_PAGE)), false,
       0},
      {DISPID_BEFORENAVIGATE2, true, layoutUrl + L"/other.html#/route", false, 0},
      {DISPID_BEFORENAVIGATE2, false, layoutUrl + L"/frame.html", false, 0},
      {DISPID_BEFORENAVIGATE2, true, L"https://www.norvanelab.com/", true, 0},
      {DISPID_BEFORENAVIGATE2, true, layoutUrl + L"/../index.html", true, 0},
      {DISPID_BEFORENAVIGATE2, false, L"about:blank", true, 0},
      {DISPID_NEWWINDOW3, true, layoutUrl + L"/other.html", true, 0},
      {DISPID_NEWWINDOW3, true, L"https://www.norvanelab.com/", true, 0},
      {DISPID_NAVIGATEERROR, false, layoutUrl + L"/frame.html", true, 0},
      {DISPID_NAVIGATEERROR, true, layoutUrl + L"/index.html", true, 1},
  };
  for (const auto& row : rows) {
    const int failuresBefore = m_pageFailures;
    FiredEvent event;
    event.Fire(sink, row.id, row.topLevel ? topLevel.Get() : &m_external, row.url);
    EXPECT_EQ(event.cancel, row.cancel ? VARIANT_TRUE : VARIANT_FALSE)
        << row.id << " " << QuickKit::WideToUtf8(row.url);
    EXPECT_EQ(m_pageFailures - failuresBefore, row.failures)
        << row.id << " " << QuickKit::WideToUtf8(row.url);
  }
}

}  // namespace
}  // namespace atl_web_core
