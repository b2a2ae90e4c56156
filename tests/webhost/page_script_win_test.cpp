// The page's bridge in a real Windows script engine: the system's JScript
// engine (IActiveScript, IActiveScriptParse) runs the page's own scripts
// (page_contract.js, en.js, app.js, read from the build and source trees
// at run time) with the program's real dispatch object as window.external,
// and the program calls back into it through CallPageScript, the call the
// browser host makes on the document's script object.
//
// There is no HTML engine here: a few lines of script fake what app.js
// touches of window and document (see kFakeBrowser). Every BSTR that
// crosses between the program and the engine is followed by a malloc spy
// on the COM task allocator (the BSTR cache is switched off), so a string
// leaked or freed twice on either side fails the test.
#include <windows.h>
// After windows.h:
#include <objidl.h>
// The engine's interface identifiers are in no import library: defined here.
#include <initguid.h>
// After initguid.h:
#include <activscp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/js_dispatch_win.h"
#include "bridge/page_contract.h"
#include "fake_js_methods.h"
#include "support/com_holders_win.h"
#include "support/text.h"
#include "webhost/win/page_script_call.h"

extern "C" void WINAPI SetOaNoCache();

namespace atl_web_core {
namespace {

using bright_setup::FakeJsMethods;
using bright_setup::JsHandlerDispatch;
using QuickKit::Bstr;
using QuickKit::ComPtr;
using QuickKit::VariantHolder;

// ---------------------------------------------------------------------
// BSTRs followed through the COM task allocator.

// Markers put into the strings that cross the bridge, one per road, so
// that a block still alive at the end says which road leaked it.
constexpr const wchar_t* kMarkers[] = {
    L"\u00A7R\u00A7",  // a result the program hands the engine
    L"\u00A7P\u00A7",  // an argument the engine hands the program
    L"\u00A7A\u00A7",  // an argument the program hands the engine
};
constexpr int kMarkerCount = 3;
constexpr int kResultMarker = 0, kPageArgMarker = 1, kProgramArgMarker = 2;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Counts every task-allocator block: which are alive, how many carrying each
// marker were freed, and frees of a block already freed. Process-wide,
// registered once and never revoked (blocks of the engine may outlive a
// test).
class MallocSpy final : public IMallocSpy {
 public:
  static MallocSpy& Instance() {
    static MallocSpy* spy = [] {
      auto* created = new MallocSpy;
      created->registered = ::CoRegisterMallocSpy(created);
      return created;
    }();
    return *spy;
  }

  HRESULT registered = E_FAIL;

  struct Counts {
    int freedWithMarker[kMarkerCount] = {};
    int liveWithMarker[kMarkerCount] = {};
    int doubleFrees = 0;
  };
  Counts Snapshot() {
    std::lock_guard<std::mutex> lock(m_lock);
    Counts counts = m_counts;
    for (const auto& [block, size] : m_live) {
      for (int m = 0; m < kMarkerCount; ++m)
        if (Carries(block, size, kMarkers[m])) ++counts.liveWithMarker[m];
    }
    return counts;
  }
  // Whether ptr lies inside a block that is alive.
  bool IsAlive(const void* ptr) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto* p = static_cast<const char*>(ptr);
    auto it = m_live.upper_bound(const_cast<void*>(ptr));
    if (it == m_live.begin()) return false;
    --it;
    return p < static_cast<const char*>(it->first) + it->second;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *object = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override {
    m_pendingSize = size;
    return size;
  }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
    if (actual != nullptr) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_live[actual] = m_pendingSize;
      m_freed.erase(actual);
    }
    return actual;
  }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    if (request == nullptr) return request;
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_live.find(request);
    if (it != m_live.end()) {
      for (int m = 0; m < kMarkerCount; ++m)
        if (Carries(it->first, it->second, kMarkers[m])) ++m_counts.freedWithMarker[m];
      m_live.erase(it);
      m_freed.insert(request);
    } else if (m_freed.count(request) != 0) {
      ++m_counts.doubleFrees;
      return nullptr;  // counted; the heap is spared the second free
    }
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest,
                                      BOOL) override {
    if (request != nullptr) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_live.erase(request);
    }
    m_pendingSize = size;
    *newRequest = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return PostAlloc(actual); }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  MallocSpy() = default;
  static bool Carries(const void* block, SIZE_T size, const wchar_t* marker) {
    const auto* bytes = static_cast<const char*>(block);
    const auto* pattern = reinterpret_cast<const char*>(marker);
    const std::size_t length = std::wcslen(marker) * sizeof(wchar_t);
    return std::search(bytes, bytes + size, pattern, pattern + length) != bytes + size;
  }

  std::mutex m_lock;
  std::map<void*, SIZE_T> m_live;
  std::set<void*> m_freed;
  Counts m_counts;
  static thread_local SIZE_T m_pendingSize;
};
thread_local SIZE_T MallocSpy::m_pendingSize = 0;

#pragma GCC diagnostic pop

// ---------------------------------------------------------------------
// The engine.

bool RunsOnWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The site: hands out window.external and keeps every script error.
class ScriptSite final : public IActiveScriptSite {
 public:
  explicit ScriptSite(IDispatch* external) : m_external(external) {}
  std::vector<std::string> errors;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IActiveScriptSite)) {
      *object = static_cast<IActiveScriptSite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
  LONG References() const { return m_references; }

  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item,
                                        ITypeInfo** typeInfo) override {
    if (item != nullptr) *item = nullptr;
    if (typeInfo != nullptr) *typeInfo = nullptr;
    if (std::wstring(name) != L"external") return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_IUNKNOWN) != 0) {
      if (item == nullptr) return E_POINTER;
      m_external->AddRef();
      *item = m_external;
    }
    if ((mask & SCRIPTINFO_ITYPEINFO) != 0) {
      if (typeInfo == nullptr) return E_POINTER;
      return m_external->GetTypeInfo(0, LOCALE_USER_DEFAULT, typeInfo);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info{};
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetExceptionInfo(&info);
    error->GetSourcePosition(&context, &line, &column);
    std::string text = "script " + std::to_string(context) + " line " + std::to_string(line + 1) +
                       " column " + std::to_string(column + 1) + ": ";
    std::string description;
    if (info.bstrDescription != nullptr && QuickKit::BstrToUtf8(info.bstrDescription, &description))
      text += description;
    text += " (" + std::to_string(static_cast<long>(info.scode)) + ")";
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    errors.push_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

 private:
  IDispatch* m_external;
  LONG m_references = 1;
};

#pragma GCC diagnostic pop

// Windows' JScript turns on its ES5 features (JSON, ...) with
// SCRIPTLANGUAGEVERSION_5_8.
constexpr LONG kWindowsEs5Version = SCRIPTLANGUAGEVERSION_5_8;
// Wine's engine keeps its ES5 features behind values of its own: its ES5
// level (0x102), allowed only together with its HTML-document flag (0x400).
// IE11's engine knows a little more (let, const, Map); ES5 holds the page to
// its own rule. Used only on Wine.
constexpr LONG kWineEs5Version = 0x102 | 0x400;

class Engine {
 public:
  explicit Engine(IDispatch* external) : m_site(external) {}
  ~Engine() { Close(); }

  // Everything up to a started engine with window.external known; a
  // failing step ends the test.
  void Start() {
    CLSID jscript{};
    ASSERT_EQ(::CLSIDFromProgID(L"JScript", &jscript), S_OK);
    ASSERT_EQ(::CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                 m_script.OutVoid()),
              S_OK);
    ComPtr<IActiveScriptProperty> properties;
    ASSERT_EQ(m_script->QueryInterface(IID_IActiveScriptProperty, properties.OutVoid()), S_OK);
    VARIANT version;
    ::VariantInit(&version);
    V_VT(&version) = VT_I4;
    V_I4(&version) = RunsOnWine() ? kWineEs5Version : kWindowsEs5Version;
    ASSERT_EQ(properties->SetProperty(SCRIPTPROP_INVOKEVERSIONING, nullptr, &version), S_OK)
        << "language version " << V_I4(&version);
    ASSERT_EQ(m_script->QueryInterface(IID_IActiveScriptParse, m_parse.OutVoid()), S_OK);
    ASSERT_EQ(m_parse->InitNew(), S_OK);
    ASSERT_EQ(m_script->SetScriptSite(&m_site), S_OK);
    ASSERT_EQ(m_script->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE), S_OK);
    ASSERT_EQ(m_script->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
    ASSERT_EQ(m_script->GetScriptDispatch(nullptr, m_global.Out()), S_OK);
  }

  // Runs a script file's text; false (with the error in Errors()) when the
  // engine refuses or the script throws.
  bool Run(const std::string& code, DWORD number) {
    Bstr text = Bstr::FromUtf8(code);
    if (text.Get() == nullptr) return false;
    EXCEPINFO info{};
    const HRESULT hr = m_parse->ParseScriptText(text.Get(), nullptr, nullptr, nullptr, number, 0,
                                                SCRIPTTEXT_ISVISIBLE, nullptr, &info);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return SUCCEEDED(hr);
  }

  // The value of an expression, as text (String(value) in the script).
  std::string Text(const std::string& expression) {
    Bstr text = Bstr::FromUtf8("String(" + expression + ")");
    VariantHolder value;
    EXCEPINFO info{};
    const HRESULT hr = m_parse->ParseScriptText(text.Get(), nullptr, nullptr, nullptr, 0, 0,
                                                SCRIPTTEXT_ISEXPRESSION, value.Out(), &info);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    std::string result = "<failed " + expression + ">";
    if (SUCCEEDED(hr) && V_VT(&value.Get()) == VT_BSTR)
      QuickKit::BstrToUtf8(V_BSTR(&value.Get()), &result);
    return result;
  }

  IDispatch* Global() const { return m_global.Get(); }
  const std::vector<std::string>& Errors() const { return m_site.errors; }
  void ClearErrors() { m_site.errors.clear(); }

  // Closes the engine: it lets go of window.external and of the site.
  void Close() {
    m_global.Reset();
    m_parse.Reset();
    if (m_script) {
      m_script->Close();
      m_script.Reset();
    }
  }
  LONG SiteReferences() const { return m_site.References(); }

 private:
  ScriptSite m_site;
  ComPtr<IActiveScript> m_script;
  ComPtr<IActiveScriptParse> m_parse;
  ComPtr<IDispatch> m_global;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

// What app.js touches of the browser, and no more: window is the global
// object (as in the browser) with the real window.external; document holds
// the page's three regions from index.html; elements keep attributes and
// children. Script problems the page logs land in window.pageProblems.
constexpr const char* kFakeBrowser = R"js(
var window = this;
window.external = external;
window.pageProblems = [];
window.console = { log: function (text) { window.pageProblems.push(String(text)); } };
window.location = { hash: '' };
window.navigator = { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0) like Gecko' };
window.setInterval = function () { return 1; };
window.clearInterval = function () {};
window.addEventListener = function () {};
function FakeElement(tag) {
    this.nodeType = 1;
    this.tagName = String(tag).toUpperCase();
    this.attributes = {};
    this.childNodes = [];
    this.firstChild = null;
    this.parentNode = null;
    this.style = {};
    this.scrollTop = 0;
    this.value = '';
    this.innerHTML = '';
}
FakeElement.prototype.getAttribute = function (name) {
    return Object.prototype.hasOwnProperty.call(this.attributes, name) ? this.attributes[name] : null;
};
FakeElement.prototype.setAttribute = function (name, value) { this.attributes[name] = String(value); };
FakeElement.prototype.removeAttribute = function (name) { delete this.attributes[name]; };
FakeElement.prototype.appendChild = function (child) {
    if (child.parentNode) { child.parentNode.removeChild(child); }
    child.parentNode = this;
    this.childNodes.push(child);
    this.firstChild = this.childNodes[0];
    return child;
};
FakeElement.prototype.removeChild = function (child) {
    for (var i = 0; i < this.childNodes.length; i++) {
        if (this.childNodes[i] === child) { this.childNodes.splice(i, 1); break; }
    }
    child.parentNode = null;
    this.firstChild = this.childNodes.length ? this.childNodes[0] : null;
    return child;
};
// getElementsByTagName('*') gives every element below.
FakeElement.prototype.getElementsByTagName = function (tag) {
    var found = [];
    var wanted = String(tag).toUpperCase();
    (function walk(node) {
        for (var i = 0; i < node.childNodes.length; i++) {
            var child = node.childNodes[i];
            if (child.nodeType === 1) {
                if (wanted === '*' || child.tagName === wanted) { found.push(child); }
                walk(child);
            }
        }
    }(this));
    return found;
};
FakeElement.prototype.focus = function () { document.activeElement = this; };
FakeElement.prototype.click = function () {};
FakeElement.prototype.addEventListener = function () {};
var document = {
    documentMode: 11,
    title: '',
    activeElement: null,
    documentElement: new FakeElement('html'),
    createElement: function (tag) { return new FakeElement(tag); },
    createTextNode: function (text) { return { nodeType: 3, data: String(text), parentNode: null }; },
    getElementById: function (id) {
        var all = document.documentElement.getElementsByTagName('*');
        for (var i = 0; i < all.length; i++) {
            if (all[i].getAttribute('id') === id) { return all[i]; }
        }
        return null;
    },
    addEventListener: function () {}
};
(function () {
    var body = document.documentElement.appendChild(new FakeElement('body'));
    var regions = ['header-region', 'main-region', 'footer-region'];
    for (var i = 0; i < regions.length; i++) {
        body.appendChild(new FakeElement('div')).setAttribute('id', regions[i]);
    }
}());
)js";

// The documents the program answers, as its formatted writer makes them.
class PageMethods : public FakeJsMethods {
 public:
  std::string GetAreaCollection() override {
    FakeJsMethods::GetAreaCollection();
    return "[\n\t{\n\t\t\"id\" : \"Device\",\n\t\t\"state\" : 1,\n\t\t\"protectAnother\" : "
           "1\n\t}\n]";
  }
  std::string GetProductCollection() override {
    FakeJsMethods::GetProductCollection();
    return "[\n\t{\n\t\t\"id\" : \"fortress\",\n\t\t\"state\" : 1,\n\t\t\"areas\" : [\n\t\t\t"
           "\"Device\"\n\t\t]\n\t}\n]";
  }
};

struct PageScriptTest : testing::Test {
  void SetUp() override {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The BSTR cache would hide frees from the spy.
    SetOaNoCache();
    ASSERT_EQ(MallocSpy::Instance().registered, S_OK);
    // The spy sees a BSTR made and freed, or it could not see a leak.
    const auto before = MallocSpy::Instance().Snapshot();
    ::SysFreeString(::SysAllocString(kMarkers[kResultMarker]));
    const auto after = MallocSpy::Instance().Snapshot();
    ASSERT_EQ(after.freedWithMarker[kResultMarker], before.freedWithMarker[kResultMarker] + 1)
        << "BSTRs do not reach the task allocator (cache still on?)";
    start = after;
  }
  void TearDown() override { ::CoUninitialize(); }

  // The BSTR books after the engine and the program have let go of
  // everything: no block with a marker is left and none was freed twice.
  void ExpectNoBstrLeftOrFreedTwice() {
    const auto end = MallocSpy::Instance().Snapshot();
    EXPECT_EQ(end.doubleFrees, start.doubleFrees);
    for (int m = 0; m < kMarkerCount; ++m)
      EXPECT_EQ(end.liveWithMarker[m], start.liveWithMarker[m]) << "marker " << m;
  }
  int FreedSinceStart(int marker) {
    return MallocSpy::Instance().Snapshot().freedWithMarker[marker] - start.freedWithMarker[marker];
  }

  MallocSpy::Counts start;
};

// The page as the program shows it: the contract, the English texts and
// app.js run in that order (index.html's), over the real dispatch object.
TEST_F(PageScriptTest, ThePageStartsAndAnswersTheProgramOverTheRealDispatchObject) {
  PageMethods methods;
  methods.installPercents = 42;
  // Text with characters outside ASCII and the BMP, and a marker.
  methods.attributes["eula"] =
      "<p>Licence \xC2\xA7R\xC2\xA7 Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80</p>";
  methods.attributes["catalogue"] = "ready";
  JsHandlerDispatch* dispatch = JsHandlerDispatch::Create(&methods);
  {
    Engine engine(dispatch);
    ASSERT_NO_FATAL_FAILURE(engine.Start());
    ASSERT_TRUE(engine.Run(kFakeBrowser, 1)) << Joined(engine.Errors());
    const struct {
      const char* path;
      DWORD number;
    } files[] = {
        {NORVANE_PAGE_TEXTS_JS, 2}, {NORVANE_PAGE_CONTRACT_JS, 3}, {NORVANE_PAGE_SCRIPT, 4}};
    for (const auto& file : files) {
      const std::string code = ReadFile(file.path);
      ASSERT_FALSE(code.empty()) << file.path;
      EXPECT_TRUE(engine.Run(code, file.number)) << file.path << "\n" << Joined(engine.Errors());
    }
    ASSERT_TRUE(engine.Errors().empty()) << Joined(engine.Errors());
    EXPECT_EQ(engine.Text("window.pageProblems.join('\\n')"), "");
    // The engine runs at its ES5 level, as the page's document mode has it.
    EXPECT_EQ(engine.Text("typeof JSON"), "object");

    // The page read the program's state with the right arguments, then
    // asked to be shown, last.
    ASSERT_FALSE(methods.calls.empty());
    EXPECT_EQ(methods.calls.back(), "WindowIsReady");
    for (const char* expected :
         {"GetLanguage", "IsCppConnected", "GetAttr(eula)", "GetAttr(userManual)",
          "GetAttr(shareLink)", "GetInstallPercents", "GetAttr(catalogue)", "GetAreaCollection",
          "GetProductCollection"}) {
      EXPECT_NE(std::find(methods.calls.begin(), methods.calls.end(), expected),
                methods.calls.end())
          << expected << " was not called; calls:\n"
          << Joined(methods.calls);
    }
    // "en" came back as a string and chose the English texts.
    EXPECT_EQ(engine.Text("document.title"), "Norvane Installer");
    EXPECT_EQ(engine.Text("document.documentElement.getAttribute('lang')"), "en");
    EXPECT_EQ(engine.Text("document.getElementById('main-region').getAttribute('data-route')"),
              engine.Text("NorvanePageContract.pages[0].route"));

    // The program's notifications, made as MainWindow makes them, into the
    // page's own ClientAPI, AreaAPI and ProductAPI.
    // The installing page reads the run's status as well: a real one, so
    // that its reading runs in this engine too.
    methods.attributes["installStatus"] =
        R"({"products":[{"id":"fortress","name":"Norvane Fortress","state":"downloading"},)"
        R"({"id":"guard","name":"Norvane Guard","state":"queued"}],"current":0,)"
        R"("bytesDone":1048576,"bytesTotal":4194304,"rate":null,"waiting":null})";
    methods.calls.clear();
    ASSERT_EQ(CallPageScript(engine.Global(), L"ClientAPI", L"GoToPage",
                             PageArgument::Number(bright_setup::kInstallingPage).Get()),
              S_OK)
        << Joined(engine.Errors());
    EXPECT_EQ(Joined(methods.calls), "GetInstallPercents\nGetAttr(installStatus)\n");
    EXPECT_TRUE(engine.Errors().empty()) << Joined(engine.Errors());
    EXPECT_EQ(engine.Text("window.pageProblems.join('\\n')"), "");
    EXPECT_EQ(engine.Text("document.getElementById('main-region').getAttribute('data-route')"),
              engine.Text("NorvanePageContract.pages[" +
                          std::to_string(bright_setup::kInstallingPage) + "].route"));

    methods.calls.clear();
    PageArgument attribute = PageArgument::Text(bright_setup::kQrCodeAttr);
    ASSERT_EQ(CallPageScript(engine.Global(), L"ClientAPI", L"ChangedAttr", attribute.Get()), S_OK);
    EXPECT_EQ(Joined(methods.calls), "GetAttr(qrCode)\n");

    methods.calls.clear();
    ASSERT_EQ(CallPageScript(engine.Global(), L"AreaAPI", L"CollectionChanged", nullptr), S_OK);
    ASSERT_EQ(CallPageScript(engine.Global(), L"ProductAPI", L"CollectionChanged", nullptr), S_OK);
    EXPECT_EQ(Joined(methods.calls),
              "GetAreaCollection\nGetProductCollection\nGetProductCollection\n");
    EXPECT_TRUE(engine.Errors().empty()) << Joined(engine.Errors());
    EXPECT_EQ(engine.Text("window.pageProblems.join('\\n')"), "");

    // The licence text crossed as a BSTR result, which the engine freed.
    EXPECT_GE(FreedSinceStart(kResultMarker), 1);
    engine.Close();
    EXPECT_EQ(engine.SiteReferences(), 1) << "the engine kept its site";
  }
  dispatch->Detach();
  EXPECT_EQ(dispatch->Release(), 0u) << "the engine kept window.external";
  ExpectNoBstrLeftOrFreedTwice();
}

// The stand-ins for the page's objects record what arrives, as the page's
// script sees it: its type, its length in UTF-16 units, and the value.
constexpr const char* kPageObjectsStub = R"js(
var seen = [];
var kept = null;
function record(value) {
    seen.push(typeof value + ':' + (typeof value === 'string' ? value.length + ':' : '') + value);
    kept = value;
}
var ClientAPI = { GoToPage: record, ChangedAttr: record, Fails: function () { throw new Error('no'); } };
var AreaAPI = { CollectionChanged: function () { seen.push('areas:' + arguments.length); } };
var ProductAPI = { CollectionChanged: function () { seen.push('products:' + arguments.length); } };
var NotAnObject = 5;
)js";

TEST_F(PageScriptTest, IntegersAndStringsCrossBothWaysAndEverySideFreesOnlyItsOwn) {
  FakeJsMethods methods;
  methods.installPercents = -7;
  methods.attributes["long"] = std::string(70000, 'x') + "\xC2\xA7R\xC2\xA7";
  methods.attributes["odd"] = std::string("a\0b \xC2\xA7R\xC2\xA7 \xF0\x9F\x98\x80", 14);
  methods.attributes["empty"] = "";
  JsHandlerDispatch* dispatch = JsHandlerDispatch::Create(&methods);
  {
    Engine engine(dispatch);
    ASSERT_NO_FATAL_FAILURE(engine.Start());
    ASSERT_TRUE(engine.Run(kFakeBrowser, 1)) << Joined(engine.Errors());
    ASSERT_TRUE(engine.Run(kPageObjectsStub, 2)) << Joined(engine.Errors());

    // Program to page: what MainWindow's notifications hand the engine.
    enum Kind { kNone, kNumber, kText };
    const struct {
      const wchar_t* api;
      const wchar_t* method;
      Kind kind;
      int number;
      std::string text;
      std::string seen;
    } notifications[] = {
        {L"ClientAPI", L"GoToPage", kNumber, 3, "", "number:3"},
        {L"ClientAPI", L"GoToPage", kNumber, -1, "", "number:-1"},
        {L"ClientAPI", L"GoToPage", kNumber, INT_MAX, "", "number:2147483647"},
        {L"ClientAPI", L"GoToPage", kNumber, INT_MIN, "", "number:-2147483648"},
        {L"ClientAPI", L"ChangedAttr", kText, 0, "qrCode", "string:6:qrCode"},
        {L"ClientAPI", L"ChangedAttr", kText, 0, "", "string:0:"},
        // Eight UTF-16 units: a, NUL, b, the marker (3), then a surrogate pair.
        {L"ClientAPI", L"ChangedAttr", kText, 0,
         std::string("a\0b\xC2\xA7"
                     "A\xC2\xA7\xF0\x9F\x98\x80",
                     12),
         std::string("string:8:a\0b\xC2\xA7"
                     "A\xC2\xA7\xF0\x9F\x98\x80",
                     21)},
        {L"AreaAPI", L"CollectionChanged", kNone, 0, "", "areas:0"},
        {L"ProductAPI", L"CollectionChanged", kNone, 0, "", "products:0"},
    };
    int index = 0;
    for (const auto& n : notifications) {
      PageArgument argument =
          n.kind == kNumber ? PageArgument::Number(n.number) : PageArgument::Text(n.text);
      VARIANT* passed = n.kind == kNone ? nullptr : argument.Get();
      ASSERT_TRUE(n.kind == kNone || passed != nullptr);
      BSTR ours = passed != nullptr && V_VT(passed) == VT_BSTR ? V_BSTR(passed) : nullptr;
      EXPECT_EQ(CallPageScript(engine.Global(), n.api, n.method, passed), S_OK) << n.seen;
      // The argument is still the caller's, untouched.
      if (ours != nullptr) {
        EXPECT_TRUE(MallocSpy::Instance().IsAlive(ours)) << "the engine freed our argument";
        EXPECT_EQ(V_BSTR(passed), ours);
        std::string after;
        EXPECT_TRUE(QuickKit::BstrToUtf8(ours, &after));
        EXPECT_EQ(after, n.text);
      }
      EXPECT_EQ(engine.Text("seen[" + std::to_string(index++) + "]"), n.seen);
    }
    // The page kept its own copy of the last text: it outlives ours.
    EXPECT_EQ(engine.Text("kept === null"), "false");

    // Only VT_I4 and BSTRs go to the page; the failing steps say which.
    VARIANT wide;
    ::VariantInit(&wide);
    V_VT(&wide) = VT_INT;
    V_INT(&wide) = 3;
    EXPECT_EQ(CallPageScript(engine.Global(), L"ClientAPI", L"GoToPage", &wide), E_INVALIDARG);
    EXPECT_EQ(CallPageScript(engine.Global(), L"NoSuchAPI", L"GoToPage", nullptr),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallPageScript(engine.Global(), L"ClientAPI", L"NoSuchMethod", nullptr),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallPageScript(engine.Global(), L"NotAnObject", L"GoToPage", nullptr),
              DISP_E_TYPEMISMATCH);
    // A page method that throws: the call fails, and the engine reports the
    // script error to its site (the browser's site shows no dialog for it).
    EXPECT_TRUE(FAILED(CallPageScript(engine.Global(), L"ClientAPI", L"Fails", nullptr)));
    ASSERT_EQ(engine.Errors().size(), 1u);
    EXPECT_NE(engine.Errors()[0].find("no"), std::string::npos) << engine.Errors()[0];
    engine.ClearErrors();
    EXPECT_EQ(CallPageScript(nullptr, L"ClientAPI", L"GoToPage", nullptr), E_POINTER);
    EXPECT_EQ(engine.Text("seen.length"), std::to_string(index));

    // Page to program, through window.external as app.js calls it.
    const struct {
      const char* expression;
      std::string value;
    } calls[] = {
        {"typeof window.external.GetAttr", "object"},
        {"typeof window.external.IsCppConnected()", "number"},
        {"window.external.IsCppConnected() === 1", "true"},
        {"window.external.GetInstallPercents()", "-7"},
        {"window.external.GetAttr('empty') === ''", "true"},
        {"window.external.GetAttr('long').length", "70003"},
        {"window.external.GetAttr('odd').length", "10"},
        {"window.external.GetAttr('odd').charCodeAt(1)", "0"},
        {"window.external.GetAttr('odd') === 'a\\u0000b \\u00a7R\\u00a7 \\ud83d\\ude00'", "true"},
        // The page's arguments: text with the page's marker, and a number,
        // converted by the automation rules.
        {"window.external.GetAttr('\\u00a7P\\u00a7 \\u00fc\\u0000!')",
         std::string("\xC2\xA7P\xC2\xA7 \xC3\xBC\0!", 10)},
        {"window.external.GetAttr(12)", "12"},
        {"window.external.SendShareMessage('to\\u00a7P\\u00a7', 'm')", "undefined"},
    };
    for (const auto& call : calls) {
      EXPECT_EQ(engine.Text(call.expression), call.value) << call.expression;
    }
    EXPECT_EQ(methods.calls.back(), "SendShareMessage(to\xC2\xA7P\xC2\xA7,m)");
    // A name the program never offered: the engine throws or answers
    // undefined (the page's probe takes either as "not offered"), and the
    // program hears nothing.
    const std::size_t before = methods.calls.size();
    const std::string probed = engine.Text(
        "(function () { try { return typeof window.external.SetLanguage; } catch (e) "
        "{ return 'threw'; } }())");
    EXPECT_TRUE(probed == "threw" || probed == "undefined") << probed;
    EXPECT_EQ(methods.calls.size(), before);
    EXPECT_TRUE(engine.Errors().empty()) << Joined(engine.Errors());

    EXPECT_GE(FreedSinceStart(kResultMarker), 3);
    EXPECT_GE(FreedSinceStart(kPageArgMarker), 2);
    EXPECT_GE(FreedSinceStart(kProgramArgMarker), 1);
    engine.Close();
  }
  dispatch->Detach();
  EXPECT_EQ(dispatch->Release(), 0u) << "the engine kept window.external";
  ExpectNoBstrLeftOrFreedTwice();
}

}  // namespace
}  // namespace atl_web_core
