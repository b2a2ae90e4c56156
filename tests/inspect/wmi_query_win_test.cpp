// WMI under Wine: the query runner's ends (rows, failure, stop, time-out)
// and the installed-product WQL.
#include "inspect/wmi_query_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace QuickKit {
namespace {

// A valid query, so that in the failing calls below only the bad namespace, the bad text or the
// stop option can cause the failure.
constexpr char kBoardQuery[] = "SELECT Product, SerialNumber FROM Win32_BaseBoard";

TEST(WmiQueryWin, ReadsRowsAndFailsOnWhatCannotBeRead) {
  std::vector<WmiRow> rows;
  WmiQueryOptions options;
  // With a limit of 1, the runner must stop after one row, so the check below asks for exactly one
  // row, not at least one.
  options.limit = 1;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WmiQuery("ROOT\\CIMV2", kBoardQuery, &rows, options));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].Empty());
  // The 20 s bound checks that returning after the first row does not wait on the rest of the
  // enumeration.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // Cleared so that the final emptiness check proves the three failing calls added no rows.
  rows.clear();
  EXPECT_FALSE(WmiQuery("ROOT\\NoSuchNamespace", kBoardQuery, &rows));
  EXPECT_FALSE(WmiQuery("ROOT\\CIMV2", "SELECT nothing FROM", &rows));
  // Text that is not UTF-8 fails without an exception.
  EXPECT_FALSE(
      WmiQuery("ROOT\\CIMV2", "SELECT * FROM Win32_BaseBoard WHERE Product = '\xFF'", &rows));
  EXPECT_TRUE(rows.empty());
}

// Both option paths must fail before any row arrives: the flag is cancelled before the call, and a
// zero time-out has already elapsed when the query starts.
TEST(WmiQueryWin, AStopOrAnElapsedTimeOutEndsTheQueryAsFailed) {
  std::vector<WmiRow> rows;
  CancelFlag stop;
  stop.Cancel();
  WmiQueryOptions stopped;
  stopped.stop = &stop;
  EXPECT_FALSE(WmiQuery("ROOT\\CIMV2", kBoardQuery, &rows, stopped));
  WmiQueryOptions noTime;
  noTime.timeout = std::chrono::milliseconds(0);
  EXPECT_FALSE(WmiQuery("ROOT\\CIMV2", kBoardQuery, &rows, noTime));
  EXPECT_TRUE(rows.empty());
}

TEST(WmiQueryWin, InstalledProductQueriesMatchTheNameLiterally) {
  EXPECT_EQ(EscapeWqlLikeLiteral("plain name 2013"), "plain name 2013");
  // A quote and a backslash each get a backslash, while %, _ and [ are wrapped in brackets; ] is
  // kept as it is.
  EXPECT_EQ(EscapeWqlLikeLiteral("a'b\\c%d_e[f]"), "a\\'b\\\\c[%]d[_]e[[]f]");
  using Kind = ProductNameMatch::Kind;
  // Contains puts % on both sides; the embedded quote is escaped and its % bracketed, so the whole
  // text stays one literal and adds no second condition.
  EXPECT_EQ(InstalledProductQuery({Kind::Contains, "Norvane' or Name like '%"}),
            "select Vendor, Version from WIN32_Product where Name like "
            "'%Norvane\\' or Name like \\'[%]%'");
  EXPECT_EQ(InstalledProductQuery({Kind::StartsWith, "Trend Micro Internet Security"}),
            "select Vendor, Version from WIN32_Product where Name like "
            "'Trend Micro Internet Security%'");
}

}  // namespace
}  // namespace QuickKit
