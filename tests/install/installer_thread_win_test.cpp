// The installer's thread lives in a single-threaded COM apartment while it
// runs, as ShellExecuteExW asks of its callers, and leaves it at the end.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

#include "install/installer_process.h"

namespace bright_setup {
namespace {

TEST(InstallerThreadScope, ASingleThreadedApartmentForTheThreadsLife) {
  HRESULT inside = E_FAIL;
  APTTYPE type = APTTYPE_MTA;
  HRESULT after = S_OK;
  std::thread thread([&] {
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    {
      const InstallerThreadScope scope;
      inside = ::CoGetApartmentType(&type, &qualifier);
    }
    APTTYPE left = APTTYPE_STA;
    after = ::CoGetApartmentType(&left, &qualifier);
  });
  thread.join();
  ASSERT_EQ(inside, S_OK);
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);
}

}  // namespace
}  // namespace bright_setup
