/*
 * Checks that the sleep, tick, local-time and random-byte sources can each be replaced by a hook
 * and restored by setting an empty one. While hooked, every call goes to the lambdas, so a long
 * sleep is only recorded. After the reset the real sources answer again.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

TEST(Clock, HooksReplaceAndRestoreTheRealSources)
{
    std::vector<unsigned> slept;
    plat::SetSleepHook([&](unsigned ms) { slept.push_back(ms); });
    // A value just below the 32-bit limit shows that TickCount hands back the hook's result
    // unchanged.
    plat::SetTickHook([] { return 0xFFFFFFF0u; });
    plat::SetClockHook([] {
        std::tm t{};
        t.tm_year = 124;
        return t;
    });
    plat::SetRandomHook([](void* buf, size_t len) { std::memset(buf, 7, len); });
    plat::Sleep(100000);  // a real one would outlast the test
    plat::Sleep(300);
    EXPECT_EQ(slept, (std::vector<unsigned>{100000, 300}));
    EXPECT_EQ(plat::TickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(plat::LocalTimeNow().tm_year, 124);
    unsigned char bytes[4];
    plat::RandomBytes(bytes, sizeof bytes);
    EXPECT_EQ(bytes[3], 7);

    // Empty hooks bring back the real sources, so the Sleep(1) below must not reach the recorder
    // and slept stays at two entries.
    plat::SetSleepHook({});
    plat::SetTickHook({});
    plat::SetClockHook({});
    plat::SetRandomHook({});
    plat::Sleep(1);
    EXPECT_EQ(slept.size(), 2u);
    EXPECT_GT(plat::LocalTimeNow().tm_year, 124);
    unsigned char a[32] = {}, b[32] = {};
    plat::RandomBytes(a, sizeof a);
    plat::RandomBytes(b, sizeof b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
