/*
 * Plain text arithmetic on paths for either PathStyle, never touching the disk. RootOf splits off
 * a path's root, meaning a drive or \\server name on Windows and the separators after it, and
 * every public function works only on what follows that root. Preferred turns each '/' into '\'
 * for Windows output, which is why joined and normalised Windows paths never contain '/'.
 */
#include "support/files.h"

#include <vector>

namespace QuickKit {
namespace {

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where a path's root ends: path[0, nameEnd) is the root name ("C:",
// "\\server"; Windows only), path[nameEnd, end) the separators of the root
// folder, if any.
struct Root {
  std::size_t nameEnd = 0;
  std::size_t end = 0;
  bool folder() const { return end > nameEnd; }
};

Root RootOf(std::string_view path, PathStyle style) {
  Root root;
  if (style == PathStyle::Windows) {
    // Three separators in a row ("\\\x") give no root name; the loop at the end then reads all of
    // them as the root folder.
    if (path.size() >= 3 && IsSeparator(path[0], style) && IsSeparator(path[1], style) &&
        !IsSeparator(path[2], style)) {
      // \\server: the name runs to the next separator.
      std::size_t at = 2;
      while (at < path.size() && !IsSeparator(path[at], style)) ++at;
      root.nameEnd = at;
    } else if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
      root.nameEnd = 2;
    }
  }
  // The root folder swallows every separator in a row, so "//a" on Posix has end 2 and "C:\\x" has
  // end 4.
  root.end = root.nameEnd;
  while (root.end < path.size() && IsSeparator(path[root.end], style)) ++root.end;
  return root;
}

std::string Preferred(std::string text, PathStyle style) {
  if (style == PathStyle::Windows) {
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
  }
  return text;
}

}  // namespace

char PreferredSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

std::string JoinPath(std::string_view folder, std::string_view name, PathStyle style) {
  std::string joined(folder);
  const Root root = RootOf(folder, style);
  // "C:" + "x" is "C:x", relative to the drive's current folder, as Windows reads it.
  const bool bareDrive = root.nameEnd == folder.size() && style == PathStyle::Windows &&
                         root.nameEnd == 2 && folder[1] == ':';
  // No separator is added when folder is empty (the result is name alone) or already ends with
  // one.
  if (!joined.empty() && !IsSeparator(joined.back(), style) && !bareDrive) {
    joined += PreferredSeparator(style);
  }
  joined += name;
  return Preferred(std::move(joined), style);
}

std::string ParentPath(std::string_view path, PathStyle style) {
  const Root root = RootOf(path, style);
  // "" and pure roots such as "/", "C:\" or "\\server" come back unchanged.
  if (root.end == path.size()) return std::string(path);  // a root, or nothing
  std::size_t end = path.size();
  // A trailing separator is only stripped, so "/a/b/" gives "/a/b", not "/a". Otherwise the last
  // name goes first, then the separators before it: "/a" drops to end 1, the root, and gives "/".
  if (!IsSeparator(path.back(), style)) {
    while (end > root.end && !IsSeparator(path[end - 1], style)) --end;
  }
  while (end > root.end && IsSeparator(path[end - 1], style)) --end;
  return std::string(path.substr(0, end));
}

std::string FileNamePart(std::string_view path, PathStyle style) {
  const Root root = RootOf(path, style);
  if (root.end == path.size() || IsSeparator(path.back(), style)) return {};
  std::size_t start = path.size();
  while (start > root.end && !IsSeparator(path[start - 1], style)) --start;
  return std::string(path.substr(start));
}

bool IsAbsolutePath(std::string_view path, PathStyle style) {
  const Root root = RootOf(path, style);
  // On Windows both parts are needed: "C:\x" and "\\server\s" are absolute, but "\x" (no name),
  // "C:x" and "\\server" (no folder) are not.
  if (style == PathStyle::Posix) return root.folder();
  return root.nameEnd > 0 && root.folder();
}

std::string NormalPath(std::string_view path, PathStyle style) {
  if (path.empty()) return {};
  const Root root = RootOf(path, style);
  const char separator = PreferredSeparator(style);
  std::vector<std::string_view> parts;
  bool trailing = false;
  std::size_t at = root.end;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    const std::string_view part = path.substr(at, end - at);
    // Only the last part's value survives the loop. For "a/b/" the separator after "b" sets it, so
    // the result keeps one trailing separator.
    trailing = end < path.size() || part == "." || part == "..";
    if (part == "..") {
      // With a root folder, ".." at the top is dropped ("/../x" gives "/x"); without one it is
      // kept ("../x", "C:..x" stay relative).
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!root.folder()) {
        parts.push_back(part);
      }
    } else if (part != ".") {
      parts.push_back(part);
    }
    at = end;
    while (at < path.size() && IsSeparator(path[at], style)) ++at;
  }
  std::string normal = Preferred(std::string(path.substr(0, root.nameEnd)), style);
  if (root.folder()) normal += separator;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) normal += separator;
    normal += parts[i];
  }
  // Example: "C:/a/./b/../c/" on Windows keeps a and c and gives "C:\a\c\".
  if (trailing && !parts.empty() && parts.back() != "..") normal += separator;
  // Everything cancelled out, as in "./" or "a/..", gives ".".
  if (normal.empty()) normal = ".";
  return normal;
}

}  // namespace QuickKit
