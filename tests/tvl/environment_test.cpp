/*
 * Tests the environment snapshot. from_entries parses NAME=value strings into exact,
 * case-sensitive names, and current_environment copies the process environment at the moment of
 * the call, so later changes are not seen.
 */
#include "kvx_korvane/tvl/environment.h"

#include <gtest/gtest.h>

#include <vector>

#include "tvl_test_support.h"

namespace tvl = kvx_korvane::tvl;

namespace {

TEST(environment, names_are_exact_and_values_keep_later_equals_signs) {
    // The split is at the first '='. A later duplicate wins, so X is 2. "=C:=C:\\" gives an empty
    // name, which the entry without '=' then replaces.
    const std::vector<std::string> entries = {
        "Path=C:\\Windows", "A=b=c", "=C:=C:\\", "NOEQUALS", "X=1", "X=2", "EMPTY="};
    const auto env = tvl::environment::from_entries(entries);
    EXPECT_EQ(env.get("Path"), "C:\\Windows");
    EXPECT_EQ(env.get("PATH"), std::nullopt);
    EXPECT_EQ(env.get("A"), "b=c");
    EXPECT_EQ(env.get(""), "");  // the entry without '=' came last for the empty name
    EXPECT_EQ(env.get("X"), "2");
    EXPECT_EQ(env.get("EMPTY"), "");
    EXPECT_EQ(env.get("NOEQUALS"), std::nullopt);
}

TEST(environment, the_snapshot_does_not_follow_later_changes) {
    // scoped_environment puts the variable back when the test ends.
    tvl_test::scoped_environment scoped;
    scoped.set("TVL_SNAPSHOT_TEST", "before");
    const auto env = tvl::environment::current_environment();
    scoped.set("TVL_SNAPSHOT_TEST", "after");
    EXPECT_EQ(env.get("TVL_SNAPSHOT_TEST"), "before");
    EXPECT_EQ(tvl::environment::current_environment().get("TVL_SNAPSHOT_TEST"), "after");
}

}  // namespace
