// Opening files for the streams of seq_stream.h: the one place that knows
// how a file is created fresh on each port.
#pragma once

#include <string>

#include "net/seq_stream.h"
#include "support/scoped_handle.h"

namespace QuickKit {

#ifdef _WIN32
using ScopedNativeFile = ScopedFileHandle;
#else
using ScopedNativeFile = ScopedFd;
#endif

// Creates a new, empty file at path (UTF-8) for reading and writing. What
// was at that path before - a file, or a link, which is never followed -
// is removed first. The file is private to the user where the system
// knows such a thing.
HRESULT CreateFreshFile(const std::string& path, ScopedNativeFile* file);

// Opens an existing file for reading.
HRESULT OpenFileForReading(const std::string& path, ScopedNativeFile* file);

// Opens an existing file for reading and writing at its start, to go on
// with it; a link at path is never followed, and anything but a regular
// file of the user's own is refused.
HRESULT OpenFileForUpdate(const std::string& path, ScopedNativeFile* file);

// Whether path names a regular file of the user's own, itself and not
// through a link: on Linux a regular file whose owner is the process's
// user; on Windows a file that is neither a folder, a device nor a reparse
// point (the user's profile keeps other users out of the folders the
// program writes there). False when nothing is at path.
bool IsOwnRegularFile(const std::string& path);

}  // namespace QuickKit
