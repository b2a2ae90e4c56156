// The shipped NorvaneInstaller.exe read as a file, as Windows' loader reads
// it: one manifest (per-monitor v2 DPI awareness, common controls 6), the
// page interface's type library, and imports from DLLs of the system only
// (the program is one file: no MinGW runtime DLL may be needed beside it).
#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bridge/js_dispatch_win.h"
#include "support/com_holders_win.h"
#include "support/text.h"

namespace bright_setup {
namespace {

// A small reader of a 64-bit PE file held in memory: sections, the import
// tables and the resource tree. Every read is bounds-checked; a malformed
// file gives empty answers and failed expectations, never a crash.
class PeFile {
 public:
  explicit PeFile(std::vector<char> bytes) : m_bytes(std::move(bytes)) {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    const auto* nt = At<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
    if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
      return;
    m_nt = nt;
    const std::size_t sections = static_cast<std::size_t>(dos->e_lfanew) +
                                 offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto* section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
      if (section == nullptr) return;
      m_sections.push_back(*section);
    }
  }

  bool Valid() const { return m_nt != nullptr; }

  // The DLL names of the import table and of the delay-load table.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> dlls;
    for (auto offset = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT); offset;
         *offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(*offset);
      if (entry == nullptr || entry->Name == 0) break;
      dlls.push_back(StringAt(entry->Name));
    }
    for (auto offset = Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); offset;
         *offset += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
      const auto* entry = At<IMAGE_DELAYLOAD_DESCRIPTOR>(*offset);
      if (entry == nullptr || entry->DllNameRVA == 0) break;
      dlls.push_back(StringAt(entry->DllNameRVA));
    }
    return dlls;
  }

  struct Resource {
    std::wstring type;  // "#24" for a numbered type, else its name
    std::wstring name;
    WORD language = 0;
    std::string data;
  };
  // Every leaf of the resource tree (type, name, language).
  std::vector<Resource> Resources() const {
    std::vector<Resource> found;
    const auto root = Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (!root) return found;
    for (const auto& type : Entries(*root, *root)) {
      if (!type.directory) continue;
      for (const auto& name : Entries(*root, *root + type.offset)) {
        if (!name.directory) continue;
        for (const auto& language : Entries(*root, *root + name.offset)) {
          if (language.directory) continue;
          const auto* leaf = At<IMAGE_RESOURCE_DATA_ENTRY>(*root + language.offset);
          if (leaf == nullptr) continue;
          const auto data = FileOffset(leaf->OffsetToData);
          if (!data || *data + leaf->Size > m_bytes.size()) continue;
          const WORD id =
              language.name[0] == L'#'
                  ? static_cast<WORD>(std::wcstoul(language.name.c_str() + 1, nullptr, 10))
                  : 0;
          found.push_back(
              {type.name, name.name, id, std::string(m_bytes.data() + *data, leaf->Size)});
        }
      }
    }
    return found;
  }

 private:
  template <typename T>
  const T* At(std::size_t offset) const {
    if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(m_bytes.data() + offset);
  }

  std::optional<std::size_t> FileOffset(DWORD rva) const {
    for (const auto& section : m_sections) {
      const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
        const std::size_t offset = section.PointerToRawData + (rva - section.VirtualAddress);
        if (offset < m_bytes.size()) return offset;
      }
    }
    return std::nullopt;
  }

  std::optional<std::size_t> Directory(int index) const {
    if (m_nt == nullptr || static_cast<DWORD>(index) >= m_nt->OptionalHeader.NumberOfRvaAndSizes)
      return std::nullopt;
    const IMAGE_DATA_DIRECTORY& directory = m_nt->OptionalHeader.DataDirectory[index];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return std::nullopt;
    return FileOffset(directory.VirtualAddress);
  }

  std::string StringAt(DWORD rva) const {
    const auto offset = FileOffset(rva);
    if (!offset) return {};
    const char* start = m_bytes.data() + *offset;
    const void* end = std::memchr(start, '\0', m_bytes.size() - *offset);
    return end == nullptr ? std::string() : std::string(start, static_cast<const char*>(end));
  }

  struct Entry {
    std::wstring name;  // "#<id>" or the name
    bool directory = false;
    std::size_t offset = 0;  // from the start of the resource tree
  };
  std::vector<Entry> Entries(std::size_t root, std::size_t at) const {
    std::vector<Entry> entries;
    const auto* directory = At<IMAGE_RESOURCE_DIRECTORY>(at);
    if (directory == nullptr) return entries;
    const std::size_t count =
        std::size_t{directory->NumberOfNamedEntries} + directory->NumberOfIdEntries;
    for (std::size_t i = 0; i < count; ++i) {
      const auto* raw = At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
          at + sizeof(IMAGE_RESOURCE_DIRECTORY) + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
      if (raw == nullptr) break;
      Entry entry;
      if (raw->NameIsString) {
        const auto* length = At<WORD>(root + raw->NameOffset);
        if (length == nullptr || root + raw->NameOffset + 2 + *length * 2u > m_bytes.size()) break;
        const auto* text =
            reinterpret_cast<const wchar_t*>(m_bytes.data() + root + raw->NameOffset + 2);
        entry.name.assign(text, *length);
      } else {
        entry.name = L"#" + std::to_wstring(raw->Id);
      }
      entry.directory = raw->DataIsDirectory != 0;
      entry.offset = raw->OffsetToDirectory;
      entries.push_back(entry);
    }
    return entries;
  }

  std::vector<char> m_bytes;
  const IMAGE_NT_HEADERS64* m_nt = nullptr;
  std::vector<IMAGE_SECTION_HEADER> m_sections;
};

PeFile ReadProgram() {
  std::ifstream in(NORVANE_INSTALLER_EXE, std::ios::binary);
  return PeFile(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The text of the element that contains `at` ('<' to '>').
std::string ElementAround(const std::string& text, std::size_t at) {
  const std::size_t start = text.rfind('<', at);
  const std::size_t end = text.find('>', at);
  if (start == std::string::npos || end == std::string::npos) return {};
  return text.substr(start, end - start + 1);
}

TEST(ProgramFile, HasExactlyOneManifestWithPerMonitorV2AndCommonControls6) {
  const PeFile program = ReadProgram();
  ASSERT_TRUE(program.Valid()) << NORVANE_INSTALLER_EXE;
  std::vector<PeFile::Resource> manifests;
  for (auto& resource : program.Resources())
    if (resource.type == L"#24") manifests.push_back(resource);  // RT_MANIFEST
  ASSERT_EQ(manifests.size(), 1u) << "a second manifest (a toolchain's default?) is linked in";
  // An executable's own manifest is number 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID).
  EXPECT_EQ(manifests[0].name, L"#1");
  const std::string& manifest = manifests[0].data;

  // Per-monitor v2 where Windows knows it (10, 1703 and later), in the
  // namespace it is read from; per-monitor before that.
  const std::size_t awareness = manifest.find("<dpiAwareness");
  ASSERT_NE(awareness, std::string::npos);
  EXPECT_NE(ElementAround(manifest, awareness)
                .find("xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""),
            std::string::npos);
  const std::size_t value = manifest.find('>', awareness) + 1;
  const std::string modes = manifest.substr(value, manifest.find('<', value) - value);
  EXPECT_EQ(modes.find("PerMonitorV2"), 0u) << modes;

  // Common controls 6: a dependency on the side-by-side assembly.
  const std::size_t controls = manifest.find("\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos);
  const std::string identity = ElementAround(manifest, controls);
  EXPECT_NE(identity.find("<assemblyIdentity"), std::string::npos) << identity;
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
  EXPECT_LT(manifest.rfind("<dependentAssembly>", controls), controls);
}

// The library as LoadTypeLibEx reads it from the program's own file: the
// page interface, not dual (the object implements IDispatch alone).
TEST(ProgramFile, CarriesThePageInterfaceTypeLibrary) {
  const PeFile program = ReadProgram();
  ASSERT_TRUE(program.Valid());
  int typelibs = 0;
  for (const auto& resource : program.Resources()) {
    if (resource.type != L"TYPELIB") continue;
    ++typelibs;
    EXPECT_EQ(resource.name, L"#1");
    EXPECT_EQ(resource.data.substr(0, 4), "MSFT");  // a compiled type library
  }
  EXPECT_EQ(typelibs, 1);

  const std::wstring path = QuickKit::Utf8ToWide(NORVANE_INSTALLER_EXE);
  QuickKit::ComPtr<ITypeLib> library;
  ASSERT_EQ(::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.Out()), S_OK);
  QuickKit::ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IJsDispatch, info.Out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
  info->ReleaseTypeAttr(attributes);
}

// Every DLL the program needs is one Windows brings: found in the system
// folder, and none of the MinGW runtime (libstdc++, libgcc, winpthread).
TEST(ProgramFile, ImportsOnlyDllsOfTheSystem) {
  const PeFile program = ReadProgram();
  ASSERT_TRUE(program.Valid());
  const std::vector<std::string> dlls = program.ImportedDlls();
  ASSERT_FALSE(dlls.empty());
  bool kernel = false;
  wchar_t system[MAX_PATH];
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const std::string& dll : dlls) {
    const std::string name = Lower(dll);
    kernel = kernel || name == "kernel32.dll";
    EXPECT_NE(name.rfind("lib", 0), 0u) << dll << " is a MinGW runtime DLL";
    EXPECT_EQ(name.find('/'), std::string::npos) << dll;
    EXPECT_EQ(name.find('\\'), std::string::npos) << dll;
    const std::wstring path = std::wstring(system) + L"\\" + QuickKit::Utf8ToWide(dll);
    EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES)
        << dll << " is not in the system folder";
  }
  EXPECT_TRUE(kernel) << "the import table was not read";
  std::string list;
  for (const std::string& dll : dlls) list += dll + " ";
  std::printf("imports: %s\n", list.c_str());
}

}  // namespace
}  // namespace bright_setup
