#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <stdexcept>
#include <vector>

#include "install/installer_process.h"
#include "support/scoped_handle.h"
#include "support/text.h"

namespace bright_setup {
namespace {

// Who a process runs as, and when it started.
struct Identity {
  DWORD session = 0;
  std::vector<BYTE> user;  // the SID of the token's user
  ProcessClock started = 0;
};

bool IdentityOf(DWORD pid, Identity* identity) {
  if (!::ProcessIdToSessionId(pid, &identity->session)) return false;
  QuickKit::ScopedKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!::GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return false;
  identity->started =
      (static_cast<ProcessClock>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // An installer that asked for elevation runs with a token a process of
  // the user's normal rights may not open (its DACL grants only limited
  // query rights): its user stays unknown, and the session and the start
  // time decide.
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &rawToken)) return true;
  QuickKit::ScopedKernelHandle token(rawToken);
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return false;
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return false;
  const BYTE* first = static_cast<const BYTE*>(sid);
  identity->user.assign(first, first + ::GetLengthSid(sid));
  return true;
}

// A process of the same session and user (unknown for an elevated one)
// that started at or after since. A process that cannot be asked at all is
// not ours.
bool IsOurs(DWORD pid, const Identity& ours, ProcessClock since) {
  Identity other;
  return IdentityOf(pid, &other) && other.session == ours.session &&
         (other.user.empty() || other.user == ours.user) && other.started >= since;
}

}  // namespace

void InstallerProcess::Close() {
  if (m_handle != nullptr) ::CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
}

bool InstallerProcess::IsValid() const { return m_handle != nullptr; }

InstallerProcess::State InstallerProcess::Wait(std::uint32_t timeoutMs, std::uint32_t* exitCode) {
  if (m_handle == nullptr) return State::Unknown;
  const DWORD waited = ::WaitForSingleObject(static_cast<HANDLE>(m_handle), timeoutMs);
  if (waited == WAIT_TIMEOUT) return State::Running;
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(static_cast<HANDLE>(m_handle), &code)) {
    return State::Unknown;
  }
  *exitCode = code;
  return State::Exited;
}

HRESULT StartInstaller(const std::string& folder, const std::string& fileName,
                       InstallerProcess* process) {
  process->Close();
  std::wstring wideFolder, wideFile;
  try {
    wideFolder = QuickKit::Utf8ToWide(folder);
    wideFile = QuickKit::Utf8ToWide(fileName);
  } catch (const std::range_error&) {
    return E_INVALIDARG;
  }
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wideFile.c_str();
  info.lpParameters = L"";
  info.lpDirectory = wideFolder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return HRESULT_FROM_WIN32(::GetLastError());
  process->m_handle = info.hProcess;
  return S_OK;
}

InstallerThreadScope::InstallerThreadScope()
    : m_initialized(
          SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
}

InstallerThreadScope::~InstallerThreadScope() {
  if (m_initialized) ::CoUninitialize();
}

ProcessClock ProcessClockNow() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<ProcessClock>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool IsProcessRunning(const std::string& fileName, ProcessClock since) {
  std::wstring wide;
  try {
    wide = QuickKit::Utf8ToWide(fileName);
  } catch (const std::range_error&) {
    return false;
  }
  Identity ours;
  if (!IdentityOf(::GetCurrentProcessId(), &ours)) return false;
  QuickKit::ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    if (wide == entry.szExeFile && IsOurs(entry.th32ProcessID, ours, since)) return true;
  }
  return false;
}

}  // namespace bright_setup
