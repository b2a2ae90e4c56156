/*
 * Linux side of starting an installer and watching it. StartInstaller runs an ELF or "#!" file
 * directly, made 0700, and sends any other file to xdg-open through the PATH. Both go through
 * posix_spawn with the folder as the working directory, and the child's pid is kept. Wait polls
 * that pid in 20 ms slices. IsProcessRunning walks /proc, keeps entries owned by the effective
 * user that started no earlier than since, and matches the name against the exe link and the first
 * two command-line words.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

#include "install/installer_process.h"
#include "support/scoped_handle.h"

extern char** environ;

namespace bright_setup {
namespace {

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ELF binaries and "#!" scripts are run; other files are documents.
bool IsExecutableFile(const std::string& path) {
  // With O_NOFOLLOW a symbolic link fails to open, so it counts as a document and goes to
  // xdg-open.
  QuickKit::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd.Get(), head, sizeof head);
  return (n >= 4 && std::string_view(head, 4) ==
                        "\x7f"
                        "ELF") ||
         (n >= 2 && head[0] == '#' && head[1] == '!');
}

// A process of this user that started at or after `since`.
bool IsOurs(const std::string& base, ProcessClock since) {
  struct stat info {};
  if (::stat(base.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  // A since of 0 skips reading the start time, since every start is at or after it.
  if (since == 0) return true;
  // Field 22 of the stat line is the start time; the name in field 2 may
  // hold blanks and parentheses, so counting starts after its last ')'.
  std::ifstream in(base + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The text after ')' starts at field 3. Nineteen reads skip fields 3 to 21, so the next number
  // read is field 22.
  for (int number = 3; number < 22; ++number) {
    if (!(fields >> field)) return false;
  }
  ProcessClock started = 0;
  if (!(fields >> started)) return false;
  return started >= since;
}

bool Spawn(const char* program, char* const argv[], const std::string& folder, bool searchPath,
           int* pid) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int error = searchPath ? posix_spawnp(pid, program, &actions, nullptr, argv, environ)
                               : posix_spawn(pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno, so it is copied there for callers that
  // pass errno to HResultFromErrno.
  errno = error;
  return error == 0;
}

}  // namespace

void InstallerProcess::Close() {
  // Collects an installer that has ended; one that runs is left alone.
  if (m_pid > 0) ::waitpid(m_pid, nullptr, WNOHANG);
  m_pid = -1;
}

bool InstallerProcess::IsValid() const { return m_pid > 0; }

InstallerProcess::State InstallerProcess::Wait(std::uint32_t timeoutMs, std::uint32_t* exitCode) {
  if (m_pid <= 0) return State::Unknown;
  // Short slices: a child cannot be waited for with a time-out otherwise.
  constexpr std::uint32_t kSliceMs = 20;
  // A timeout of 0 still checks once before returning Running. The count adds slices slept, not
  // time measured.
  for (std::uint32_t waited = 0;; waited += kSliceMs) {
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    if (ended == m_pid) {
      m_pid = -1;  // collected
      if (WIFEXITED(status)) {
        *exitCode = ExitCodeFromStatus(static_cast<std::uint32_t>(WEXITSTATUS(status)));
      } else {
        // Killed by a signal: the code a shell would report.
        *exitCode = 128 + static_cast<std::uint32_t>(WTERMSIG(status));
      }
      return State::Exited;
    }
    // EINTR polls again. Any other failure, such as ECHILD for a child already collected, drops
    // the pid.
    if (ended < 0 && errno != EINTR) {
      m_pid = -1;
      return State::Unknown;
    }
    if (waited >= timeoutMs) return State::Running;
    ::usleep(kSliceMs * 1000);
  }
}

InstallerThreadScope::InstallerThreadScope() = default;
InstallerThreadScope::~InstallerThreadScope() = default;

HRESULT StartInstaller(const std::string& folder, const std::string& fileName,
                       InstallerProcess* process) {
  // Collects an earlier child that has ended and forgets its pid before a new one is kept.
  process->Close();
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += fileName;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return HResultFromErrno(errno);
  int pid = -1;
  if (IsExecutableFile(path)) {
    if (::chmod(path.c_str(), 0700) != 0) return HResultFromErrno(errno);
    char* argv[] = {path.data(), nullptr};
    if (!Spawn(path.c_str(), argv, folder, false, &pid)) return HResultFromErrno(errno);
  } else {
    char opener[] = "xdg-open";
    char* argv[] = {opener, path.data(), nullptr};
    // Only xdg-open is looked up through PATH. The installer itself is spawned by its full path.
    if (!Spawn(opener, argv, folder, true, &pid)) return HResultFromErrno(errno);
  }
  process->m_pid = pid;
  return S_OK;
}

ProcessClock ProcessClockNow() {
  // The clock of /proc/PID/stat's start time: ticks since boot.
  timespec now{};
  // Returning 0 on failure lets every process pass the start-time check.
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return 0;
  // With 100 ticks a second, a tick is 10,000,000 ns, so 5 s and 250,000,000 ns give 500 + 25 =
  // 525 ticks.
  return static_cast<ProcessClock>(now.tv_sec) * static_cast<ProcessClock>(ticks) +
         static_cast<ProcessClock>(now.tv_nsec) /
             (1000000000ull / static_cast<ProcessClock>(ticks));
}

bool IsProcessRunning(const std::string& fileName, ProcessClock since) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    // Only numeric /proc entries are processes, so names such as self are skipped.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    if (!IsOurs(base, since)) continue;
    char target[4096];
    // readlink writes no terminator; the returned length bounds the view. When the link cannot be
    // read, the command line alone decides.
    const ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
      std::string_view exe(target, static_cast<std::size_t>(length));
      constexpr std::string_view kDeleted = " (deleted)";
      // The kernel adds " (deleted)" when the running file has been removed, for example an
      // installer that deleted itself.
      if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted) {
        exe.remove_suffix(kDeleted.size());
      }
      if (BaseName(exe) == fileName) {
        found = true;
        break;
      }
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string word;
    // For "/bin/sh /home/u/setup.sh", the first word gives "sh" and the second gives "setup.sh".
    for (int i = 0; i < 2 && std::getline(cmdline, word, '\0'); ++i) {
      if (!word.empty() && BaseName(word) == fileName) {
        found = true;
        break;
      }
    }
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

}  // namespace bright_setup
