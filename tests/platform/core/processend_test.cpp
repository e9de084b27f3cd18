#include "platform/core/processend.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Marking the end is for good, so each case runs in a child process of its own.
TEST(ProcessEndDeathTest, ReleasesAtOnceUntilTheEndIsMarkedAndKeepsTheRestAfter)
{
    EXPECT_EXIT(
        {
            int released = 0;
            ReleaseAtProcessEnd([&released] { ++released; });
            const bool atOnce = released == 1 && !ProcessEnding();
            MarkProcessEnding();
            ReleaseAtProcessEnd([&released] { ++released; });
            std::exit(atOnce && ProcessEnding() && released == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessEndDeathTest, AnEmptyReleaseIsIgnored)
{
    EXPECT_EXIT(
        {
            ReleaseAtProcessEnd({});
            MarkProcessEnding();
            ReleaseAtProcessEnd({});
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
