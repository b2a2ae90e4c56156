/*
 * Checks, and creates where missing, folders that only the effective user can change. Chain splits
 * an absolute path into the root and each prefix. EnsureParents walks them top-down, making each
 * missing one with mode 0700 and judging it with CheckParent, which accepts root ownership and
 * sticky shared folders. The final folder gets the stricter CheckPrivate, and every failure goes
 * through Fail.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/files.h"
#include "support/private_folder.h"

namespace QuickKit {
namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// reason may be null; returning check lets callers write return Fail(...).
FolderCheck Fail(std::string* reason, FolderCheck check, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return check;
}

constexpr FolderCheck kUnsafe = FolderCheck::NotSafe;
constexpr FolderCheck kFailed = FolderCheck::CannotCreate;

bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// A folder that other files of the program may be made in: one that no
// other user can change, or a shared one with the sticky bit, where nobody
// can rename or remove what another made.
FolderCheck CheckParent(const std::string& path, std::string* reason) {
  // lstat looks at the path itself, so a link made by another user is refused even when its target
  // would pass; stat then judges what the link leads to.
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    return Fail(reason, kFailed, Quoted(path) + " cannot be read: " + std::strerror(errno));
  }
  if (S_ISLNK(link.st_mode) && !TrustedOwner(link.st_uid)) {
    return Fail(reason, kUnsafe, Quoted(path) + " is a link made by another user");
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Fail(reason, kFailed, Quoted(path) + " is not a folder");
  }
  if (!TrustedOwner(info.st_uid))
    return Fail(reason, kUnsafe, Quoted(path) + " belongs to another user");
  // Group or other write is allowed only with the sticky bit: /tmp at 1777 passes, a folder at
  // 0777 does not.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return Fail(reason, kUnsafe, Quoted(path) + " can be changed by other users");
  }
  return FolderCheck::Private;
}

// The folder itself: the user's own, and only the user's to change.
FolderCheck CheckPrivate(const std::string& path, std::string* reason) {
  struct stat info {};
  // Unlike CheckParent, a link is refused rather than followed, root ownership is not enough, and
  // the sticky bit excuses no write bit.
  if (::lstat(path.c_str(), &info) != 0) {
    return Fail(reason, kFailed, Quoted(path) + " cannot be read: " + std::strerror(errno));
  }
  if (S_ISLNK(info.st_mode))
    return Fail(reason, kUnsafe, Quoted(path) + " is a link, not a folder");
  if (!S_ISDIR(info.st_mode)) return Fail(reason, kFailed, Quoted(path) + " is not a folder");
  if (info.st_uid != ::geteuid())
    return Fail(reason, kUnsafe, Quoted(path) + " belongs to another user");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(reason, kUnsafe, Quoted(path) + " can be changed by other users");
  }
  return FolderCheck::Private;
}

// "/a/b/c" -> "/", "/a", "/a/b", "/a/b/c".
FolderCheck Chain(const std::string& folder, std::vector<std::string>* chain, std::string* reason) {
  if (folder.empty() || folder[0] != '/') {
    return Fail(reason, kFailed, Quoted(folder) + " is not an absolute path");
  }
  std::string path = NormalPath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  chain->assign(1, "/");
  // Each slash after the first ends a prefix: "/a/b/c" yields "/a" and "/a/b", then the full path
  // is added; "/" alone stays a one-entry chain.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    chain->push_back(path.substr(0, at));
  }
  if (path != "/") chain->push_back(path);
  return FolderCheck::Private;
}

// Checks each folder of the chain as a parent, making the missing ones.
FolderCheck EnsureParents(const std::vector<std::string>& parents, std::string* reason) {
  for (const std::string& parent : parents) {
    // Going top-down means each folder is checked before anything is made inside it. EEXIST is
    // tolerated because existing folders are checked the same way.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fail(reason, kFailed, "Cannot create " + Quoted(parent) + ": " + std::strerror(errno));
    }
    const FolderCheck check = CheckParent(parent, reason);
    if (check != FolderCheck::Private) return check;
  }
  return FolderCheck::Private;
}

}  // namespace

FolderCheck EnsurePrivateFolder(const std::string& folder, std::string* reason) {
  std::vector<std::string> chain;
  FolderCheck check = Chain(folder, &chain, reason);
  if (check != FolderCheck::Private) return check;
  // A one-entry chain means folder was "/".
  if (chain.size() < 2) return Fail(reason, kFailed, "The root folder cannot be private");
  const std::string target = chain.back();
  chain.pop_back();
  check = EnsureParents(chain, reason);
  if (check != FolderCheck::Private) return check;
  // An existing target is accepted here and judged by CheckPrivate below.
  if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
    return Fail(reason, kFailed, "Cannot create " + Quoted(target) + ": " + std::strerror(errno));
  }
  return CheckPrivate(target, reason);
}

bool CreateFreshPrivateFolder(const std::string& parent, const std::string& prefix,
                              std::string* folder, std::string* reason) {
  folder->clear();
  std::vector<std::string> chain;
  // The parent gets only the parent rules, so a sticky shared folder such as /tmp passes.
  if (Chain(parent, &chain, reason) != FolderCheck::Private ||
      EnsureParents(chain, reason) != FolderCheck::Private) {
    return false;
  }
  // mkdtemp fills the trailing XXXXXX in place; no separator is added after "/".
  std::string pattern = chain.back() + (chain.back() == "/" ? "" : "/") + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    Fail(reason, kFailed,
         "Cannot create a private folder in " + Quoted(chain.back()) + ": " + std::strerror(errno));
    return false;
  }
  if (CheckPrivate(pattern, reason) != FolderCheck::Private) return false;
  *folder = std::move(pattern);
  return true;
}

std::string TemporaryFolder() {
  const char* value = ::getenv("TMPDIR");
  // A relative or unset TMPDIR falls back to /tmp; trailing slashes are dropped, but "/" stays.
  std::string folder = value != nullptr && value[0] == '/' ? value : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace QuickKit
