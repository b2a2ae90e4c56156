/*
 * Opens files for the streams on POSIX. A fresh file is made by unlinking whatever was at the
 * path, then creating it exclusively with mode 0600. An update open refuses links, then checks the
 * opened descriptor with fstat before turning blocking back on. Each open first empties the out
 * handle, so it holds nothing on failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "net/native_file.h"

namespace QuickKit {

HRESULT CreateFreshFile(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  // ENOENT is no failure: nothing at path is the usual case for a fresh file.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return HResultFromErrno(errno);
  // O_EXCL with O_CREAT never follows a link that appears in between.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return HResultFromErrno(errno);
  file->Reset(fd);
  return S_OK;
}

HRESULT OpenFileForReading(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HResultFromErrno(errno);
  file->Reset(fd);
  return S_OK;
}

namespace {

bool IsOwnRegular(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

HRESULT OpenFileForUpdate(const std::string& path, ScopedNativeFile* file) {
  file->Reset();
  // O_NONBLOCK: a fifo planted at path must not hold the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return HResultFromErrno(errno);
  ScopedFd opened(fd);
  struct stat info {};
  // The check runs on the opened descriptor, so what is judged is exactly what was opened, not
  // whatever is at path by now.
  if (::fstat(fd, &info) != 0 || !IsOwnRegular(info)) {
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return HResultFromErrno(errno);
  file->Reset(opened.Release());
  return S_OK;
}

bool IsOwnRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && IsOwnRegular(info);
}

}  // namespace QuickKit
