// Where the page bridge's folder goes. With a shared runtime folder that
// was not sticky, another user's module was loaded into the web process:
// the folder is made only where nobody else can rename or swap it.
#include "webhost/gtk/runtime_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "scoped_env_posix.h"

namespace atl_web_core {
namespace {
namespace fs = std::filesystem;

// A private temporary root from mkdtemp, deleted with everything under it when the object goes;
// Make adds a named folder below it with an exact mode, so each case controls who may rename
// entries in its runtime and temporary folders.
class Scratch {
 public:
  Scratch() {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/norvane-runtime.XXXXXX";
    m_root = ::mkdtemp(pattern);
  }
  ~Scratch() { fs::remove_all(m_root); }
  std::string Make(const std::string& name, mode_t mode) const {
    const std::string path = m_root + "/" + name;
    // The explicit chmod is needed because create_directories applies the umask and never sets the
    // sticky bit; only chmod gives 01777.
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }

 private:
  std::string m_root;
};

// lstat reports a symlink itself rather than its target; the mask keeps the permission bits plus
// setuid, setgid and sticky, and a missing path yields 0, which never equals 0700.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(RuntimeFolder, MadeOnlyWhereNobodyElseCanChangeIt) {
  Scratch scratch;
  const std::string privateRuntime = scratch.Make("run-private", 0700);
  const std::string sharedRuntime = scratch.Make("run-shared", 0777);  // not sticky
  const std::string sharedTemp = scratch.Make("tmp-shared", 0777);     // not sticky
  const std::string stickyTemp = scratch.Make("tmp-sticky", 01777);
  const struct {
    const char* name;
    std::string runtime, temp;
    std::string expectedParent;  // empty: no folder at all
  } cases[] = {
      {"the session's runtime folder", privateRuntime, sharedTemp, privateRuntime},
      {"a shared runtime folder is passed over", sharedRuntime, stickyTemp, stickyTemp},
      {"and a shared temporary folder refused", sharedRuntime, sharedTemp, ""},
  };
  for (const auto& c : cases) {
    QuickKit::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.c_str());
    QuickKit::ScopedEnv temp("TMPDIR", c.temp.c_str());
    std::string error;
    std::unique_ptr<RuntimeFolder> folder = RuntimeFolder::Create(&error);
    // A refusal must name the refused temporary folder in the error and leave both candidate
    // parents without any new entry.
    if (c.expectedParent.empty()) {
      EXPECT_EQ(folder, nullptr) << c.name;
      EXPECT_NE(error.find(c.temp), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(fs::is_empty(c.runtime)) << c.name;
      EXPECT_TRUE(fs::is_empty(c.temp)) << c.name;
      continue;
    }
    ASSERT_NE(folder, nullptr) << c.name << ": " << error;
    EXPECT_EQ(fs::path(folder->Path()).parent_path(), fs::path(c.expectedParent)) << c.name;
    EXPECT_EQ(ModeOf(folder->Path()), 0700u) << c.name;
    // The runtime folder may only gain an entry when it was the chosen parent, so a passed-over
    // shared one stays empty.
    EXPECT_TRUE(fs::is_empty(c.runtime) || c.runtime == c.expectedParent) << c.name;
    const std::string path = folder->Path();
    // Destroying the object must remove its folder from disk.
    folder.reset();
    EXPECT_FALSE(fs::exists(path)) << c.name;
  }
}

}  // namespace
}  // namespace atl_web_core
