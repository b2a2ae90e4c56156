// Folders and files another user could plant, on Windows. Where Wine cannot
// make what a user of Windows can (a junction, a folder of another owner),
// the test makes it from the Unix side in a path of its own, named as such.
#include <windows.h>

#include <aclapi.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "support/atomic_file.h"
#include "support/files.h"
#include "support/private_folder.h"
#include "support/text.h"

namespace QuickKit {
namespace {

// A fresh folder under the temporary folder, removed at the end.
class Scratch {
 public:
  Scratch()
      : m_root(JoinPath(TemporaryFolder(),
                        "norvane-files-" + std::to_string(std::random_device()()))) {
    CreateFolders(m_root);
  }
  ~Scratch() { RemoveTree(m_root); }
  std::string At(const std::string& name) const { return JoinPath(m_root, name); }

 private:
  std::string m_root;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(Utf8ToWide(path).c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Windows way to put a junction in place of a folder: an empty folder
// given a mount-point reparse point (FSCTL_SET_REPARSE_POINT), as a user
// without any privilege may.
bool MakeJunction(const std::string& link, const std::string& target, DWORD* error) {
  const std::wstring at = Utf8ToWide(link);
  const std::wstring substitute = L"\\??\\" + Utf8ToWide(target);
  if (!::CreateDirectoryW(at.c_str(), nullptr)) {
    *error = ::GetLastError();
    return false;
  }
  HANDLE folder = ::CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    *error = ::GetLastError();
    ::RemoveDirectoryW(at.c_str());
    return false;
  }
  // REPARSE_DATA_BUFFER, mount point: tag, data length, reserved, then the
  // substitute and print names (offsets and lengths in bytes) and the names.
  const auto nameBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD dataLength = static_cast<WORD>(8 + nameBytes + 2 + 2);
  std::vector<BYTE> buffer(8 + dataLength, 0);
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD offsets[4] = {0, nameBytes, static_cast<WORD>(nameBytes + 2), 0};
  std::memcpy(buffer.data(), &tag, 4);
  std::memcpy(buffer.data() + 4, &dataLength, 2);
  std::memcpy(buffer.data() + 8, offsets, sizeof offsets);
  std::memcpy(buffer.data() + 16, substitute.data(), nameBytes);
  DWORD returned = 0;
  const BOOL made =
      ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  *error = made ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(folder);
  if (!made) ::RemoveDirectoryW(at.c_str());
  return made;
}

// --- Wine path ---------------------------------------------------------
// Wine 8 answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED, its
// CreateSymbolicLinkW makes nothing, and its files belong to whoever owns
// them on the Unix side. What a user of Windows could plant is made there:
// Wine starts a Unix program through CreateProcessW like any other, and
// shows a Unix symbolic link as a reparse point.

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string WineUnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return {};
  char* unix = toUnix(Utf8ToWide(path).c_str());
  if (unix == nullptr) return {};
  std::string result = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return result;
}

// Runs a Unix shell command, and waits up to 10 s until done() holds: the
// handle Wine gives for a Unix process does not wait for its end.
template <typename Done>
bool WineRunUnix(const std::string& command, Done done) {
  std::wstring line = L"/bin/sh -c \"" + Utf8ToWide(command) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  for (int tries = 0; tries < 100; ++tries) {
    if (done()) return true;
    ::Sleep(100);
  }
  return done();
}

// -----------------------------------------------------------------------

// Whether the folder's owner is this process's user.
bool OwnedByUs(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = Utf8ToWide(path);
  if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE user[256] = {};
  DWORD size = 0;
  const bool ours = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
                    ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
  ::CloseHandle(token);
  ::LocalFree(descriptor);
  return ours;
}

TEST(PrivateFolderWin, RefusesAReparsePointAndMakesNothingThroughIt) {
  Scratch scratch;
  const std::string target = scratch.At("elsewhere");
  const std::string link = scratch.At("link");
  ASSERT_TRUE(CreateFolders(target));
  DWORD error = 0;
  if (!MakeJunction(link, target, &error)) {
    ASSERT_TRUE(UnderWine()) << "no junction on Windows, error " << error;
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    WineRunUnix("ln -s '" + WineUnixPath(target) + "' '" + WineUnixPath(link) + "'",
                [&] { return KindOfPath(link) != PathKind::None; });
  }
  ASSERT_EQ(KindOfPath(link), PathKind::Link);

  std::string reason;
  EXPECT_EQ(EnsurePrivateFolder(link, &reason), FolderCheck::NotSafe);
  EXPECT_NE(reason.find("reparse point"), std::string::npos) << reason;
  EXPECT_EQ(EnsurePrivateFolder(JoinPath(link, "below"), &reason), FolderCheck::NotSafe);
  std::string fresh;
  EXPECT_FALSE(CreateFreshPrivateFolder(link, "fresh.", &fresh, &reason));
  EXPECT_TRUE(fresh.empty());
  // Nothing was made where the link leads.
  EXPECT_TRUE(RemovePath(target)) << "the folder the link leads to is no longer empty";
  if (UnderWine()) {  // Wine cannot remove a Unix link that leads nowhere
    WineRunUnix("rm '" + WineUnixPath(link) + "'",
                [&] { return KindOfPath(link) == PathKind::None; });
  }

  // The same folder, real: accepted.
  EXPECT_EQ(EnsurePrivateFolder(scratch.At("real"), &reason), FolderCheck::Private) << reason;
}

TEST(PrivateFolderWin, RefusesAFolderOfAnotherUser) {
  Scratch scratch;
  const std::string theirs = scratch.At("theirs");
  ASSERT_TRUE(CreateFolders(theirs));
  ASSERT_TRUE(OwnedByUs(theirs));
  std::string reason;
  EXPECT_EQ(EnsurePrivateFolder(theirs, &reason), FolderCheck::Private) << reason;
  if (!UnderWine()) {
    GTEST_SKIP() << "on Windows only an administrator can give a folder to another owner";
  }
  if (!WineRunUnix("chown 65534 '" + WineUnixPath(theirs) + "'",
                   [&] { return !OwnedByUs(theirs); })) {
    GTEST_SKIP() << "the Unix side could not give the folder away (not root)";
  }

  EXPECT_EQ(EnsurePrivateFolder(theirs, &reason), FolderCheck::NotSafe);
  EXPECT_NE(reason.find("another user"), std::string::npos) << reason;
  std::string fresh;
  EXPECT_FALSE(CreateFreshPrivateFolder(theirs, "fresh.", &fresh, &reason));
  // Back to this user, so that the scratch folder goes.
  WineRunUnix("chown $(id -u) '" + WineUnixPath(theirs) + "'", [&] { return OwnedByUs(theirs); });
}

TEST(AtomicFileWin, NeverOpensWhatIsAtItsTemporaryName) {
  Scratch scratch;
  const std::string target = scratch.At("state.txt");
  // The first name the writer tries, taken already by someone else's file.
  const std::string planted = target + ".tmp" + std::to_string(::GetCurrentProcessId()) + "_" +
                              std::to_string(::GetCurrentThreadId());
  { std::ofstream(Utf8ToWide(planted).c_str(), std::ios::binary) << "planted"; }

  ASSERT_EQ(WriteFileAtomically(target, "fresh"), S_OK);
  EXPECT_EQ(ReadAll(target), "fresh");
  EXPECT_EQ(ReadAll(planted), "planted");
  ASSERT_EQ(WriteFileAtomically(target, "again"), S_OK);
  EXPECT_EQ(ReadAll(target), "again");
  // No temporary file of the writer's is left beside the two.
  int files = 0;
  WIN32_FIND_DATAW found = {};
  HANDLE search = ::FindFirstFileW(Utf8ToWide(scratch.At("*")).c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace QuickKit
