// When the shell loads the page again after its web process ended.
#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/recovery.h"

namespace quibel::shell {
namespace {

// Each case feeds its end times in order to one fresh history and expects one answer per end. In
// "the oldest leaves the span", the end at 161 comes 61 s after the one at 100, so only 130 and
// 161 still count and a restart is allowed.
TEST(Recovery, ThirdEndWithinTheSpanStopsTheRestarts) {
    // Ends are given in whole seconds and passed to may_restart as GLib microseconds.
    constexpr gint64 kSecond = G_USEC_PER_SEC;
    struct Case {
        const char* what;
        std::vector<gint64> ends_s;
        std::vector<bool> restarts;
    };
    const Case cases[] = {
        {"one end", {100}, {true}},
        {"three quick ends", {100, 105, 110}, {true, true, false}},
        {"a fourth stays stopped", {100, 105, 110, 115}, {true, true, false, false}},
        {"ends a span apart", {100, 161, 222, 283}, {true, true, true, true}},
        {"the oldest leaves the span", {100, 130, 161}, {true, true, true}},
    };
    for (const Case& c : cases) {
        // A new RecentEnds for each case, since may_restart keeps every end it is given and
        // earlier cases would otherwise count.
        RecentEnds ends;
        for (std::size_t n = 0; n < c.ends_s.size(); ++n) {
            EXPECT_EQ(may_restart(ends, c.ends_s[n] * kSecond), c.restarts[n]) << c.what << ", end " << n + 1;
        }
    }
}

}  // namespace
}  // namespace quibel::shell
