#include <windows.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "support/paths.h"
#include "support/private_folder.h"

namespace QuickKit {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + PathToUtf8(path) + "\""; }

FolderCheck Fail(std::string* reason, FolderCheck check, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return check;
}

// A real folder: a junction or a symbolic link would send what the program
// writes, and later starts, somewhere else.
FolderCheck CheckRealFolder(const std::filesystem::path& path, std::string* reason) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(reason, FolderCheck::CannotCreate,
                Quoted(path) + " cannot be read (error " + std::to_string(::GetLastError()) + ")");
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Fail(reason, FolderCheck::NotSafe,
                Quoted(path) + " is a link (reparse point), not a folder");
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Fail(reason, FolderCheck::CannotCreate, Quoted(path) + " is not a folder");
  }
  return FolderCheck::Private;
}

std::filesystem::path Normal(const std::string& folder) {
  std::filesystem::path path = PathFromUtf8(folder).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();  // a trailing separator
  return path;
}

// Makes the folder with its missing parents; the folder and the one above
// it must be real folders.
FolderCheck MakeAndCheck(const std::filesystem::path& folder, std::string* reason) {
  if (!folder.is_absolute()) {
    return Fail(reason, FolderCheck::CannotCreate, Quoted(folder) + " is not an absolute path");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return Fail(reason, FolderCheck::CannotCreate,
                "Cannot create " + Quoted(folder) + ": " + error.message());
  }
  const FolderCheck parent = CheckRealFolder(folder.parent_path(), reason);
  return parent != FolderCheck::Private ? parent : CheckRealFolder(folder, reason);
}

}  // namespace

FolderCheck EnsurePrivateFolder(const std::string& folder, std::string* reason) {
  return MakeAndCheck(Normal(folder), reason);
}

bool CreateFreshPrivateFolder(const std::string& parent, const std::string& prefix,
                              std::string* folder, std::string* reason) {
  folder->clear();
  const std::filesystem::path base = Normal(parent);
  if (MakeAndCheck(base, reason) != FolderCheck::Private) return false;
  std::random_device random;
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
    const std::filesystem::path candidate = base / PathFromUtf8(name);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      if (CheckRealFolder(candidate, reason) != FolderCheck::Private) return false;
      *folder = PathToUtf8(candidate);
      return true;
    }
    error = ::GetLastError();
  }
  Fail(reason, FolderCheck::CannotCreate,
       "Cannot create a private folder in " + Quoted(base) + " (error " + std::to_string(error) +
           ")");
  return false;
}

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  std::filesystem::path path(std::wstring(buffer, length));
  if (!path.has_filename()) path = path.parent_path();
  return PathToUtf8(path);
}

}  // namespace QuickKit
