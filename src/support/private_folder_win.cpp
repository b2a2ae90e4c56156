#include <windows.h>

#include <aclapi.h>

#include <random>
#include <vector>

#include "support/files.h"
#include "support/private_folder.h"
#include "support/scoped_handle.h"
#include "support/text.h"

namespace QuickKit {
namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

FolderCheck Fail(std::string* reason, FolderCheck check, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return check;
}

// Whether owner is the user this process runs as, or the owner the
// process gives what it creates (TokenOwner: for an elevated administrator,
// the Administrators group).
bool IsOurs(PSID owner) {
  HANDLE raw = nullptr;
  if (owner == nullptr || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return false;
  }
  const ScopedKernelHandle token(raw);
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), kind, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), kind, buffer.data(), size, &size)) {
      continue;
    }
    const PSID ours = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (::EqualSid(owner, ours)) return true;
  }
  return false;
}

enum class OwnerRule { Any, Ours };

// A real folder: a junction or a symbolic link would send what the program
// writes, and later starts, somewhere else. With OwnerRule::Ours it must
// also belong to this user, where the volume keeps owners at all.
FolderCheck CheckRealFolder(const std::string& path, OwnerRule rule, std::string* reason) {
  std::wstring wide;
  if (!TryUtf8ToWide(path, &wide)) {
    return Fail(reason, FolderCheck::CannotCreate, Quoted(path) + " is not a valid name");
  }
  const auto failed = [&](const char* what) {
    return Fail(reason, FolderCheck::CannotCreate,
                Quoted(path) + " " + what + " (error " + std::to_string(::GetLastError()) + ")");
  };
  const auto link = [&] {
    return Fail(reason, FolderCheck::NotSafe,
                Quoted(path) + " is a link (reparse point), not a folder");
  };
  // The attributes of the name: under Wine only these show a Unix symbolic
  // link, which Wine follows even when asked to open the link itself.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed("cannot be read");
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link();
  // The folder opened as itself, never through a reparse point; the
  // attributes and the owner are read from that one object.
  const ScopedFileHandle folder(
      ::CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder) {
    // A folder this user may not even look at is someone else's.
    if (::GetLastError() == ERROR_ACCESS_DENIED) {
      return Fail(reason, FolderCheck::NotSafe, Quoted(path) + " belongs to another user");
    }
    return failed("cannot be opened");
  }
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(folder.Get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return failed("cannot be read");
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link();
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Fail(reason, FolderCheck::CannotCreate, Quoted(path) + " is not a folder");
  }
  if (rule == OwnerRule::Any) return FolderCheck::Private;
  // A volume without access control lists (FAT) keeps no owner: nobody
  // owns anything there, and nothing more can be checked.
  DWORD volumeFlags = 0;
  if (::GetVolumeInformationByHandleW(folder.Get(), nullptr, 0, nullptr, nullptr, &volumeFlags,
                                      nullptr, 0) &&
      (volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
    return FolderCheck::Private;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(folder.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, nullptr, &descriptor);
  const bool ours = error == ERROR_SUCCESS && IsOurs(owner);
  if (descriptor != nullptr) ::LocalFree(descriptor);
  if (error != ERROR_SUCCESS) {
    return Fail(
        reason, FolderCheck::NotSafe,
        Quoted(path) + " has an owner that cannot be read (error " + std::to_string(error) + ")");
  }
  if (!ours) return Fail(reason, FolderCheck::NotSafe, Quoted(path) + " belongs to another user");
  return FolderCheck::Private;
}

std::string Normal(const std::string& folder) {
  std::string path = NormalPath(folder);
  if (FileNamePart(path).empty()) path = ParentPath(path);  // a trailing separator
  return path;
}

// Makes the folder with its missing parents; the folder and the one above
// it must be real folders, and the folder the user's.
FolderCheck MakeAndCheck(const std::string& folder, std::string* reason) {
  if (!IsAbsolutePath(folder)) {
    return Fail(reason, FolderCheck::CannotCreate, Quoted(folder) + " is not an absolute path");
  }
  // Nothing is made through a link that stands where the parent should be.
  if (KindOfPath(ParentPath(folder)) != PathKind::None) {
    const FolderCheck parent = CheckRealFolder(ParentPath(folder), OwnerRule::Any, reason);
    if (parent != FolderCheck::Private) return parent;
  }
  std::string why;
  if (!CreateFolders(folder, &why)) {
    return Fail(reason, FolderCheck::CannotCreate, "Cannot create " + Quoted(folder) + ": " + why);
  }
  const FolderCheck parent = CheckRealFolder(ParentPath(folder), OwnerRule::Any, reason);
  return parent != FolderCheck::Private ? parent : CheckRealFolder(folder, OwnerRule::Ours, reason);
}

}  // namespace

FolderCheck EnsurePrivateFolder(const std::string& folder, std::string* reason) {
  return MakeAndCheck(Normal(folder), reason);
}

bool CreateFreshPrivateFolder(const std::string& parent, const std::string& prefix,
                              std::string* folder, std::string* reason) {
  folder->clear();
  const std::string base = Normal(parent);
  if (MakeAndCheck(base, reason) != FolderCheck::Private) return false;
  std::random_device random;
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
    const std::string candidate = JoinPath(base, name);
    std::wstring wide;
    if (!TryUtf8ToWide(candidate, &wide)) {
      error = ERROR_INVALID_NAME;
      break;
    }
    if (::CreateDirectoryW(wide.c_str(), nullptr)) {
      if (CheckRealFolder(candidate, OwnerRule::Ours, reason) != FolderCheck::Private) return false;
      *folder = candidate;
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
  std::string path;
  if (!TryWideToUtf8(std::wstring_view(buffer, length), &path)) return {};
  if (FileNamePart(path).empty()) path = ParentPath(path);
  return path;
}

}  // namespace QuickKit
