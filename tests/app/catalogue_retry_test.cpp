// How often a saved run tries the catalogue again while the network is not
// up: soon at first, then once a minute, never a fixed short loop.
#include <gtest/gtest.h>

#include <chrono>

#include "app/installer_app.h"

namespace bright_setup {
namespace {

TEST(CatalogueRetryDelay, FiveTenTwentyFortyThenEveryMinute) {
  using std::chrono::seconds;
  const struct {
    int attempt;
    seconds delay;
  } cases[] = {{0, seconds(5)},  {1, seconds(10)}, {2, seconds(20)},    {3, seconds(40)},
               {4, seconds(60)}, {5, seconds(60)}, {1000, seconds(60)}, {-1, seconds(60)}};
  for (const auto& c : cases) EXPECT_EQ(CatalogueRetryDelay(c.attempt), c.delay) << c.attempt;
}

}  // namespace
}  // namespace bright_setup
