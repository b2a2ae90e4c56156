#include <unistd.h>

#include <string>

#include "support/program_path.h"

namespace QuickKit {

std::string GetProgramPath() {
  // readlink does not say when the buffer was too small: a full buffer is
  // tried again, larger.
  for (std::size_t size = 256; size <= 65536; size *= 2) {
    std::string path(size, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
  }
  return {};
}

}  // namespace QuickKit
