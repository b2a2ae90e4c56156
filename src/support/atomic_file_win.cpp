#include <windows.h>

#include <random>

#include "support/atomic_file.h"
#include "support/scoped_handle.h"
#include "support/text.h"

namespace QuickKit {

// The temporary file is always a new one: CREATE_NEW never opens, truncates
// or follows what is at the name (a file or link someone put there first),
// and a name that is taken is tried again with a random part.
HRESULT WriteFileAtomically(const std::string& path, std::string_view content) {
  std::wstring target;
  if (!TryUtf8ToWide(path, &target)) return E_INVALIDARG;
  const std::wstring base = target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                            std::to_wstring(::GetCurrentThreadId());
  std::wstring temporary = base;
  ScopedFileHandle file;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) temporary = base + L"_" + std::to_wstring(random());
    file.Reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return HRESULT_FROM_WIN32(error);
    }
  }
  if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  HRESULT hr = S_OK;
  std::size_t done = 0;
  while (done < content.size() && SUCCEEDED(hr)) {
    DWORD n = 0;
    const auto chunk =
        static_cast<DWORD>(content.size() - done > 0x10000000 ? 0x10000000 : content.size() - done);
    if (!::WriteFile(file.Get(), content.data() + done, chunk, &n, nullptr)) {
      hr = HRESULT_FROM_WIN32(::GetLastError());
    } else if (n == 0) {
      hr = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    }
    done += n;
  }
  if (SUCCEEDED(hr) && !::FlushFileBuffers(file.Get())) hr = HRESULT_FROM_WIN32(::GetLastError());
  file.Reset();
  if (SUCCEEDED(hr) && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    hr = HRESULT_FROM_WIN32(::GetLastError());
  }
  if (FAILED(hr)) ::DeleteFileW(temporary.c_str());
  return hr;
}

}  // namespace QuickKit
