#include <windows.h>

#include <vector>

#include "support/files.h"
#include "support/scoped_handle.h"
#include "support/text.h"

namespace QuickKit {
namespace {

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes of what path leads to, through links: GetFileAttributesW
// describes a link itself.
bool AttributesThrough(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  std::wstring wide;
  if (!TryUtf8ToWide(path, &wide)) return false;
  // No access asked: attributes only. Backup semantics open folders too.
  ScopedFileHandle file(::CreateFileW(wide.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file && ::GetFileInformationByHandle(file.Get(), info);
}

// The system's words for an error, for a message to the user.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length == 0 || text == nullptr || !TryWideToUtf8(std::wstring_view(text, length), &message)) {
    message.clear();
  }
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

// A file or folder marked read-only refuses to be deleted.
void MakeRemovable(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

// Removes a link (a reparse point: junction or symbolic link) itself, or
// a file or an empty folder.
bool RemoveOne(const std::wstring& path, DWORD attributes) {
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? ::RemoveDirectoryW(path.c_str())
                           : ::DeleteFileW(path.c_str());
  return removed || IsMissing(::GetLastError());
}

bool RemoveTreeWide(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return RemoveOne(path, attributes);
  MakeRemovable(path, attributes);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return RemoveOne(path, attributes);
  // Names first, removal after: a folder that changes while it is read may
  // skip or repeat entries.
  std::vector<std::pair<std::wstring, DWORD>> children;
  WIN32_FIND_DATAW found = {};
  const ScopedFindHandle search(::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                                   FindExSearchNameMatch, nullptr, 0));
  if (!search) {
    if (!IsMissing(::GetLastError())) return false;
  } else {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") children.emplace_back(name, found.dwFileAttributes);
    } while (::FindNextFileW(search.Get(), &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) return false;
  }
  for (const auto& [name, childAttributes] : children) {
    if (!RemoveTreeWide(path + L"\\" + name, childAttributes)) return false;
  }
  return RemoveOne(path, attributes);
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  std::wstring wide;
  if (!TryUtf8ToWide(path, &wide)) return PathKind::None;
  // The attributes of a link are its own, never its target's.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::None;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
  return PathKind::File;
}

bool IsFolder(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return AttributesThrough(path, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return AttributesThrough(path, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool FileSizeOf(const std::string& path, std::uint64_t* size) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!AttributesThrough(path, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  *size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

bool CreateFolders(const std::string& path, std::string* why) {
  // The missing folders, from the deepest up to the first that is there.
  std::vector<std::string> missing;
  for (std::string folder = path; !folder.empty() && !IsFolder(folder);) {
    missing.push_back(folder);
    std::string parent = ParentPath(folder);
    if (parent == folder) break;
    folder = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::wstring wide;
    if (!TryUtf8ToWide(*it, &wide)) {
      if (why != nullptr) *why = *it + ": not a valid name";
      return false;
    }
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS || !IsFolder(*it)) {
        if (why != nullptr) *why = *it + ": " + SystemMessage(error);
        return false;
      }
    }
  }
  if (path.empty() && why != nullptr) *why = "an empty path";
  return !path.empty();
}

bool RemovePath(const std::string& path) {
  std::wstring wide;
  if (!TryUtf8ToWide(path, &wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsMissing(::GetLastError());
  return RemoveOne(wide, attributes);
}

bool RemoveTree(const std::string& path) {
  std::wstring wide;
  if (!TryUtf8ToWide(path, &wide)) return false;
  while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/') &&
         wide[wide.size() - 2] != L':') {
    wide.pop_back();
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsMissing(::GetLastError());
  return RemoveTreeWide(wide, attributes);
}

bool RenamePath(const std::string& from, const std::string& to) {
  std::wstring source, target;
  return TryUtf8ToWide(from, &source) && TryUtf8ToWide(to, &target) &&
         ::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  std::wstring source, target;
  // Without COPY_FILE_COPY_SYMLINK a dangling link at the target would be
  // followed and its target made; with it, any link there fails the copy.
  return TryUtf8ToWide(from, &source) && TryUtf8ToWide(to, &target) &&
         ::CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr,
                       COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK);
}

}  // namespace QuickKit
