// The few file-system operations the program needs, on UTF-8 paths. The
// path arithmetic is plain text work, the same on both ports (and testable
// for either style on either); the operations on disk are per OS
// (files_posix.cpp, files_win.cpp), and never follow a link unless they
// say so. This stands in for std::filesystem, whose locale machinery would
// more than double the size of the Windows executable.
// Any thread; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QuickKit {

// How a system spells paths: '/' only, or '\' (and '/') with drive letters
// and \\server\share roots.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The separator the system writes: '\' on Windows, '/' elsewhere.
char PreferredSeparator(PathStyle style = kNativePathStyle);

// folder + separator + name, with one separator between them; name is
// relative. On Windows every '/' of the result becomes '\'.
std::string JoinPath(std::string_view folder, std::string_view name,
                     PathStyle style = kNativePathStyle);

// The path without its last part: "/a/b" -> "/a", "/a" -> "/", "C:\a" ->
// "C:\", "a" -> "". A path that is only a root is its own parent.
std::string ParentPath(std::string_view path, PathStyle style = kNativePathStyle);

// The last part: "/a/b.txt" -> "b.txt"; "" when the path ends with a
// separator or is only a root.
std::string FileNamePart(std::string_view path, PathStyle style = kNativePathStyle);

// Whether the path names the same place from wherever it is used: "/..."
// on Linux; "X:\..." or "\\server\share..." on Windows.
bool IsAbsolutePath(std::string_view path, PathStyle style = kNativePathStyle);

// The path with "." parts, repeated separators and "name\.." pairs taken
// out, written with the preferred separator; ".." above a root goes. A
// trailing separator (or a last "." or "..") stays as one trailing
// separator. Text only: links are not looked at.
std::string NormalPath(std::string_view path, PathStyle style = kNativePathStyle);

// What is at a path, the path itself and not what a link leads to.
enum class PathKind {
  None,    // nothing, or it cannot be looked at
  File,    // a regular file
  Folder,  // a real folder
  Link,    // a symbolic link; on Windows any reparse point (junction, link)
  Other,   // a device, a pipe, a socket
};
PathKind KindOfPath(const std::string& path);

// A folder, or a link that leads to one.
bool IsFolder(const std::string& path);

// A regular file, or a link that leads to one.
bool IsFile(const std::string& path);

// The size of the file at path (through a link). False when it has none.
bool FileSizeOf(const std::string& path, std::uint64_t* size);

// Makes the folder and every missing folder above it; on Linux each is
// made with mode 0700. True when path is a folder (or a link to one)
// afterwards; otherwise false, and *why (when given) says what the system
// answered.
bool CreateFolders(const std::string& path, std::string* why = nullptr);

// Removes the file, the link (never what it leads to) or the empty folder
// at path. True when nothing is left there, also when nothing was.
bool RemovePath(const std::string& path);

// Removes whatever is at path: a file, a link itself, or a folder with
// everything in it. Links inside are removed as links, never followed;
// read-only files and folders the user cannot change are made removable
// first. True when nothing is left there, also when nothing was; on Linux
// errno tells why after a failure.
bool RemoveTree(const std::string& path);

// Renames from to to, replacing a file at to. On Windows the file is
// copied when the two lie on different volumes; on Linux that fails.
bool RenamePath(const std::string& from, const std::string& to);

// Copies the regular file from to a new file to; fails when anything is
// at to already, a link included, which is never followed. A failed copy
// leaves nothing at to.
bool CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace QuickKit
