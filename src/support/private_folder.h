// Folders that nobody but the user can change. Every folder the program
// writes its own files into goes through here: a folder that another user
// could fill, rename or point elsewhere would let them plant the page, a
// module or an installer that this program then trusts.
// Any thread; nothing here keeps state.
#pragma once

#include <string>

namespace QuickKit {

// What EnsurePrivateFolder found.
enum class FolderCheck {
  Private,       // there, and the user's alone
  NotSafe,       // there, but another user could change it or what it leads to
  CannotCreate,  // missing and cannot be made, or something else is in the way
};

// Makes sure folder (absolute) exists and is the user's alone; otherwise
// says why, in words for the user, in *reason:
// - Linux: every folder above it is a real folder or a link of the user or
//   root, owned by the user or root, and writable by nobody else unless
//   sticky (a shared temporary folder); folder itself is a real folder, not
//   a link, owned by the user, with no group or other write bit. Missing
//   folders are made with mode 0700. A folder that is not safe is left as
//   it is: whatever it holds may have been planted already.
// - Windows: folder and the one above it are real folders, not reparse
//   points (junctions, links); folder belongs to the user (or to the owner
//   the process gives what it creates: the Administrators group when
//   elevated), unless its volume keeps no owners (FAT); missing folders are
//   made. The per-user profile they live in is private by its access
//   rules.
FolderCheck EnsurePrivateFolder(const std::string& folder, std::string* reason);

// Makes a new folder with an unguessable name, parent + separator + prefix
// + random characters, private to the user (0700 on Linux), and returns its
// path in *folder. parent is made when missing and must be safe as a parent
// (the rules above; a shared sticky folder such as /tmp is). False with the
// reason otherwise.
bool CreateFreshPrivateFolder(const std::string& parent, const std::string& prefix,
                              std::string* folder, std::string* reason);

// The system's temporary folder: $TMPDIR (when absolute) else /tmp on Linux,
// GetTempPathW on Windows. Without a trailing separator.
std::string TemporaryFolder();

}  // namespace QuickKit
