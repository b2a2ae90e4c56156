// WMI through COM, on the calling thread's own multithreaded apartment, and
// the inventory's questions as WQL.
#include "inspect/wmi_query_win.h"

#include <windows.h>
// After windows.h:
#include <oleauto.h>
#include <wbemidl.h>

#include <string>
#include <utility>

#include "support/com_holders_win.h"
#include "support/com_initializer.h"

namespace QuickKit {
namespace {

// A null flag never counts as stopped.
bool Stopped(const CancelFlag* stop) { return stop != nullptr && stop->IsCancelled(); }

// Text, bool and 32-bit values become text; anything else is left out, and
// so is a name or text that is not valid UTF-16 (it reads as absent).
bool ConvertRow(IWbemClassObject* object, WmiRow* row) {
  SafeArrayHolder names;
  if (FAILED(object->GetNames(nullptr, WBEM_FLAG_ALWAYS, nullptr, names.Out())) ||
      names.Get() == nullptr) {
    return false;
  }
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(names.Get(), 1, &lower)) ||
      FAILED(SafeArrayGetUBound(names.Get(), 1, &upper))) {
    return false;
  }
  // The bounds are inclusive, so a property array indexed from 0 to n-1 is visited n times.
  for (LONG i = lower; i <= upper; ++i) {
    Bstr name;
    if (FAILED(SafeArrayGetElement(names.Get(), &i, name.Out()))) return false;
    VariantHolder value;
    // A failure to read one property fails the whole row, and with it WmiQuery.
    if (FAILED(object->Get(name.Get(), 0, value.Out(), nullptr, nullptr))) return false;
    std::string key;
    // A name that cannot be converted skips only that property; the rest of the row is still read.
    if (!name.ToUtf8(&key)) continue;
    const VARIANT& v = value.Get();
    std::string text;
    if (v.vt == VT_BSTR && v.bstrVal != nullptr) {
      if (BstrToUtf8(v.bstrVal, &text)) row->Set(std::move(key), std::move(text));
    } else if (v.vt == VT_BOOL) {
      row->Set(std::move(key), v.boolVal == VARIANT_TRUE ? "true" : "false");
    } else if (v.vt == VT_I4) {
      // A 32-bit integer becomes decimal text, which is how productState reaches
      // ParseProductState.
      row->Set(std::move(key), std::to_string(static_cast<long>(v.lVal)));
    }
  }
  return true;
}

}  // namespace

bool WmiQuery(std::string_view nameSpace, std::string_view query, std::vector<WmiRow>* rows,
              const WmiQueryOptions& options) {
  // The deadline is taken before connecting, so time spent on COM setup and the connection
  // shortens what is left for reading rows, although the connection itself cannot be interrupted.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // It is declared before every COM pointer, so those pointers are released before this object is
  // destroyed at the end of the function.
  const ComInitializer com(ComInitializer::Model::Multithreaded);
  // Fails harmlessly after the first call in a process.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  const Bstr ns = Bstr::FromUtf8(nameSpace);
  const Bstr language = Bstr::FromUtf8("WQL");
  const Bstr text = Bstr::FromUtf8(query);
  if (ns.Get() == nullptr || language.Get() == nullptr || text.Get() == nullptr) return false;
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.OutVoid()))) {
    return false;
  }
  ComPtr<IWbemServices> services;
  if (FAILED(locator->ConnectServer(ns.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services.Out()))) {
    return false;
  }
  if (FAILED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    return false;
  }
  // Forward-only and returning at once: ExecQuery does not wait for the
  // provider, and the rows are waited for below in short slices.
  ComPtr<IEnumWbemClassObject> results;
  if (FAILED(services->ExecQuery(language.Get(), text.Get(),
                                 WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 results.Out()))) {
    return false;
  }
  std::size_t read = 0;
  // With limit 0 the loop runs until the end of the results. FindInstalledProduct sets limit 1, so
  // the loop ends with true after the first row.
  while (options.limit == 0 || read < options.limit) {
    // The stop and the deadline are checked before each wait of kWmiRowWait, so a stop is noticed
    // within about one slice.
    if (Stopped(options.stop) || std::chrono::steady_clock::now() >= deadline) return false;
    ComPtr<IWbemClassObject> object;
    ULONG returned = 0;
    const HRESULT hr =
        results->Next(static_cast<LONG>(kWmiRowWait.count()), 1, object.Out(), &returned);
    if (hr == WBEM_S_TIMEDOUT) continue;  // nothing yet: look at the stop, wait again
    if (FAILED(hr)) return false;
    // Both a zero count and a null object mark the end of the results and return true with the
    // rows read so far.
    if (returned == 0 || object.Get() == nullptr) break;  // the end
    WmiRow row;
    if (!ConvertRow(object.Get(), &row)) return false;
    rows->push_back(std::move(row));
    ++read;
  }
  return true;
}

std::string EscapeWqlLikeLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // For example, 100%_off's becomes 100[%][_]off\'s, a pattern that matches only that exact
    // text.
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '%':
        out += "[%]";
        break;
      case '_':
        out += "[_]";
        break;
      case '[':
        out += "[[]";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string InstalledProductQuery(const ProductNameMatch& match) {
  std::string query = "select Vendor, Version from WIN32_Product where Name like '";
  // Only Contains gets a leading wildcard; the trailing one is always added. StartsWith with text
  // "Abc" gives ...like 'Abc%'.
  if (match.kind == ProductNameMatch::Kind::Contains) query += '%';
  query += EscapeWqlLikeLiteral(match.text);
  query += "%'";
  return query;
}

bool ReadSecurityCenter(SecurityCenterList list, std::vector<WmiRow>* rows,
                        const CancelFlag* stop) {
  WmiQueryOptions options;
  options.stop = stop;
  switch (list) {
    case SecurityCenterList::AntiVirus:
      return WmiQuery("Root\\SecurityCenter2",
                      "select displayName, productState from AntiVirusProduct", rows, options);
    case SecurityCenterList::AntiSpyware:
      return WmiQuery("Root\\SecurityCenter2",
                      "select displayName, productState from AntiSpywareProduct", rows, options);
    case SecurityCenterList::OlderAntiVirus:
      return WmiQuery("Root\\SecurityCenter",
                      "select displayName, companyName, versionNumber, productUptoDate, "
                      "onAccessScanningEnabled from AntiVirusProduct",
                      rows, options);
  }
  // This is reached only for a value outside the three enumerators.
  return false;
}

bool FindInstalledProduct(const ProductNameMatch& match, InstalledProduct* product,
                          const CancelFlag* stop) {
  WmiQueryOptions options;
  options.limit = 1;
  options.stop = stop;
  std::vector<WmiRow> rows;
  // The empty check is needed because a query read to its end with no rows still returns true.
  if (!WmiQuery("root\\cimv2", InstalledProductQuery(match), &rows, options) || rows.empty()) {
    return false;
  }
  product->vendor = rows.front().Get("Vendor");
  product->version = rows.front().Get("Version");
  return true;
}

}  // namespace QuickKit
