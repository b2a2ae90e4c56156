// One call from the program into the page's script: api.method(argument),
// where api is a global of the page (ClientAPI, AreaAPI, ProductAPI) and
// script is the document's script object (IHTMLDocument2::get_Script, or
// any engine's global object, e.g. IActiveScript::GetScriptDispatch).
// Kept apart from the browser host so that it can be run against a script
// engine without the browser control. Windows only; the caller's thread
// must be the script's (the user-interface thread).
#pragma once

#include <windows.h>
// After windows.h:
#include <oaidl.h>

#include <string>
#include <string_view>

namespace atl_web_core {

// The one argument the program hands the page, made as every script engine
// takes it: a number as VT_I4, a text as a BSTR that this object owns.
class PageArgument {
 public:
  static PageArgument Number(int number);
  // Empty (Get() null) when text is not UTF-8 or the BSTR cannot be made.
  static PageArgument Text(std::string_view text);
  ~PageArgument();
  PageArgument(PageArgument&& other) noexcept;
  PageArgument(const PageArgument&) = delete;
  PageArgument& operator=(const PageArgument&) = delete;
  PageArgument& operator=(PageArgument&&) = delete;

  // For CallPageScript; still owned by this object.
  VARIANT* Get() { return V_VT(&m_value) == VT_EMPTY ? nullptr : &m_value; }

 private:
  PageArgument();
  VARIANT m_value;
};

// Looks api up on script by GetIDsOfNames and reads it (a property get),
// then looks method up on that object and calls it (a method call) with
// argument, or with no argument when it is null. The argument stays the
// caller's: the script copies what it keeps. Only the two automation types
// every script engine takes are passed: VT_I4 and VT_BSTR (anything else is
// E_INVALIDARG, sent nowhere). The page's return value is dropped. S_OK, or
// the failing step's result: DISP_E_UNKNOWNNAME when the page has no such
// global or method, DISP_E_TYPEMISMATCH when api is not an object,
// DISP_E_EXCEPTION when the method threw.
HRESULT CallPageScript(IDispatch* script, const std::wstring& api, const std::wstring& method,
                       VARIANT* argument);

}  // namespace atl_web_core
