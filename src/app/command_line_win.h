// The Windows command line as the entry reads it.
#pragma once

#include <string>
#include <vector>

namespace bright_setup {

// The elements of a command line (CommandLineToArgvW), as UTF-8; none
// when it cannot be split. An element that is not valid UTF-16 is left out.
std::vector<std::string> SplitCommandLine(const wchar_t* commandLine);

}  // namespace bright_setup
