#include "webhost/win/page_script_call.h"

#include "support/com_holders_win.h"

namespace atl_web_core {

namespace {

HRESULT IdOf(IDispatch* object, const std::wstring& name, DISPID* id) {
  std::wstring copy = name;  // GetIDsOfNames takes non-const names
  LPOLESTR names[] = {copy.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

}  // namespace

PageArgument::PageArgument() { ::VariantInit(&m_value); }

PageArgument::~PageArgument() { ::VariantClear(&m_value); }

PageArgument::PageArgument(PageArgument&& other) noexcept : m_value(other.m_value) {
  ::VariantInit(&other.m_value);
}

PageArgument PageArgument::Number(int number) {
  PageArgument argument;
  // VT_I4, the automation type of a 32-bit integer; VT_INT is not one that
  // a caller should hand a script engine.
  V_VT(&argument.m_value) = VT_I4;
  V_I4(&argument.m_value) = number;
  return argument;
}

PageArgument PageArgument::Text(std::string_view text) {
  PageArgument argument;
  QuickKit::Bstr bstr = QuickKit::Bstr::FromUtf8(text);
  if (bstr.Get() != nullptr) {
    V_VT(&argument.m_value) = VT_BSTR;
    V_BSTR(&argument.m_value) = bstr.Detach();
  }
  return argument;
}

HRESULT CallPageScript(IDispatch* script, const std::wstring& api, const std::wstring& method,
                       VARIANT* argument) {
  if (script == nullptr) return E_POINTER;
  if (argument != nullptr && V_VT(argument) != VT_I4 && V_VT(argument) != VT_BSTR)
    return E_INVALIDARG;

  // The page's object: a property of the script's global object.
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = IdOf(script, api, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  QuickKit::VariantHolder object;
  hr = script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, object.Out(),
                      nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (V_VT(&object.Get()) != VT_DISPATCH || V_DISPATCH(&object.Get()) == nullptr)
    return DISP_E_TYPEMISMATCH;

  // Its method, called as a method: no property get, so that a member that
  // is not a function is an error rather than a value read and dropped.
  IDispatch* pageObject = V_DISPATCH(&object.Get());
  hr = IdOf(pageObject, method, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{argument, nullptr, argument != nullptr ? 1u : 0u, 0};
  QuickKit::VariantHolder ignored;
  // No EXCEPINFO: the caller wants only whether the call ran, and one that
  // is passed comes back holding BSTRs to free.
  return pageObject->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                            ignored.Out(), nullptr, nullptr);
}

}  // namespace atl_web_core
