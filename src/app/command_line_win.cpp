/*
 * Splits a Windows command line into UTF-8 arguments with CommandLineToArgvW, and leaves out any
 * element that does not convert.
 */
#include "app/command_line_win.h"

#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <utility>

#include "support/text.h"

namespace bright_setup {

std::vector<std::string> SplitCommandLine(const wchar_t* commandLine) {
  std::vector<std::string> elements;
  int count = 0;
  // A null command line is split as the empty string.
  LPWSTR* list = ::CommandLineToArgvW(commandLine != nullptr ? commandLine : L"", &count);
  if (list == nullptr) return elements;
  for (int i = 0; i < count; ++i) {
    std::string element;
    if (QuickKit::TryWideToUtf8(list[i], &element)) elements.push_back(std::move(element));
  }
  ::LocalFree(list);
  return elements;
}

}  // namespace bright_setup
