/*
 * Opens files for the streams on Windows through CreateFileW, after turning the UTF-8 path into
 * UTF-16; a path that does not convert gives E_INVALIDARG or false. A fresh file is made by
 * clearing attributes, deleting what was there and creating with CREATE_NEW. An update open takes
 * reparse points as themselves and checks the handle before keeping it. Each open first empties
 * the out handle.
 */
#include <windows.h>

#include <stdexcept>

#include "net/native_file.h"
#include "support/text.h"

namespace QuickKit {
namespace {

bool ToWide(const std::string& path, std::wstring* wide) {
  try {
    *wide = Utf8ToWide(path);
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

// Attributes a file the program goes on with must not have.
constexpr DWORD kNotAPlainFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

}  // namespace

HRESULT CreateFreshFile(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  std::wstring wide;
  if (!ToWide(path, &wide)) return E_INVALIDARG;
  // A read-only file would refuse the delete; a link is deleted, not its target.
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::DeleteFileW(wide.c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(error);
  }
  // CREATE_NEW fails if a file appears at path between the delete and here, so nothing already
  // there is ever opened.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(::GetLastError());
  file->Reset(handle);
  return S_OK;
}

HRESULT OpenFileForReading(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  std::wstring wide;
  if (!ToWide(path, &wide)) return E_INVALIDARG;
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(::GetLastError());
  file->Reset(handle);
  return S_OK;
}

HRESULT OpenFileForUpdate(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  std::wstring wide;
  if (!ToWide(path, &wide)) return E_INVALIDARG;
  // A reparse point is opened as itself and refused, never followed.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(::GetLastError());
  BY_HANDLE_FILE_INFORMATION info = {};
  // Checked on the handle itself: a folder, device, reparse point or anything that is not a disk
  // file is closed and refused.
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & kNotAPlainFile) != 0 || ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return HRESULT_FROM_WIN32(ERROR_CANT_ACCESS_FILE);
  }
  file->Reset(handle);
  return S_OK;
}

// Nothing is opened here: only the attributes at path are read, and a missing path gives
// INVALID_FILE_ATTRIBUTES and so false.
bool IsOwnRegularFile(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAPlainFile) == 0;
}

}  // namespace QuickKit
