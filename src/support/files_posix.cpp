/*
 * POSIX side of the file operations, built on lstat/stat and on descriptor-relative calls.
 * RemoveTree goes through RemoveEntryAt, which lists a folder through its own descriptor and
 * removes each child relative to it. With AT_SYMLINK_NOFOLLOW and O_NOFOLLOW, links are unlinked
 * rather than entered. Failures leave errno for the caller to read.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/files.h"
#include "support/scoped_handle.h"

namespace QuickKit {
namespace {

// Removes the entry name of the folder `folder` (a descriptor), and all it
// holds. Keeps the errno of the first failure.
bool RemoveEntryAt(int folder, const char* name) {
  struct stat info {};
  // A name that is already gone counts as removed.
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // Files, links and devices alike are unlinked as entries; a link's target is never touched.
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(folder, name, 0) == 0 || errno == ENOENT;
  // The user's own folder that the user may not change (or read) is made
  // changeable: it is going anyway.
  if ((info.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmodat(folder, name, (info.st_mode & 07777) | S_IRWXU, 0);
  }
  // O_NOFOLLOW and O_DIRECTORY make the open fail if the name became a link or a non-folder after
  // the fstatat above.
  const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the DIR owns fd and closedir closes it; on failure fd is closed here, keeping the
  // errno from fdopendir.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  // Names first, removal after: a folder that changes while it is read may
  // skip or repeat entries.
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only an errno reset before each call tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  // A read error skips removing the children, but the listing is still closed.
  bool removed = errno == 0;
  int error = errno;
  for (const std::string& child : names) {
    // Once one child fails, the rest are left in place and the first errno is kept.
    if (removed && !RemoveEntryAt(::dirfd(listing), child.c_str())) {
      removed = false;
      error = errno;
    }
  }
  ::closedir(listing);
  if (removed && ::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    removed = false;
    error = errno;
  }
  errno = error;
  return removed;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  // lstat describes a link itself, unlike stat in IsFolder, IsFile and FileSizeOf.
  if (::lstat(path.c_str(), &info) != 0) return PathKind::None;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  return PathKind::Other;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileSizeOf(const std::string& path, std::uint64_t* size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool CreateFolders(const std::string& path, std::string* why) {
  // The reason is read from errno at the moment fail runs, so errno must already hold the cause.
  const auto fail = [why](const std::string& what) {
    if (why != nullptr) *why = what + ": " + std::strerror(errno);
    return false;
  };
  if (path.empty()) {
    errno = ENOENT;
    return fail("an empty path");
  }
  if (IsFolder(path)) return true;
  // Each folder from the top down; the ones there already are passed.
  for (std::size_t at = path.find_first_not_of('/');; at = path.find_first_not_of('/', at)) {
    const std::size_t end = at == std::string::npos ? std::string::npos : path.find('/', at);
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && ::mkdir(folder.c_str(), 0700) != 0) {
      if (errno != EEXIST) return fail(folder);
      // EEXIST from a file or a link to a non-folder is reported as ENOTDIR.
      if (!IsFolder(folder)) {
        errno = ENOTDIR;
        return fail(folder);
      }
    }
    if (end == std::string::npos) break;
    at = end;
  }
  return true;
}

// remove() unlinks a file or link, or removes an empty folder.
bool RemovePath(const std::string& path) { return ::remove(path.c_str()) == 0 || errno == ENOENT; }

bool RemoveTree(const std::string& path) {
  if (path.empty()) return true;
  return RemoveEntryAt(AT_FDCWD, path.c_str());
}

bool RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyToNewFile(const std::string& from, const std::string& to) {
  ScopedFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!source || ::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_CREAT with O_EXCL fails on anything at to, including a dangling link. The new file takes the
  // source's permission bits, subject to the umask.
  ScopedFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         info.st_mode & 0777));
  if (!target) return false;
  std::vector<char> block(64 * 1024);
  bool copied = true;
  for (;;) {
    const ssize_t got = ::read(source.Get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    // write may take less than asked, so the rest of the block is written in further calls until
    // all of got is out.
    for (ssize_t done = 0; copied && done < got;) {
      const ssize_t put =
          ::write(target.Get(), block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) copied = false;
      done += put > 0 ? put : 0;
    }
    if (!copied) break;
  }
  // The descriptor is released and closed here so that a failing close counts as a failed copy.
  if (::close(target.Release()) != 0) copied = false;
  // The file was made by this call (O_EXCL), so removing it deletes nothing of anyone else's.
  if (!copied) ::unlink(to.c_str());
  return copied;
}

}  // namespace QuickKit
