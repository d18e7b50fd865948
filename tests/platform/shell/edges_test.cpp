// Which edge of the window a point resizes.
#include <gtest/gtest.h>

#include <optional>

#include "platform/shell/edges.h"

namespace quibel::shell {
namespace {

// In a 1440 by 920 window, a point less than kEdgeWidth from a border picks that side. Along a
// border, less than kCornerLength from a corner picks the corner, so (kCornerLength - 1, 0) gives
// north-west while (kCornerLength, 0) gives north. Points outside the window give no edge.
TEST(Edges, APointResizesTheEdgeOrCornerItLiesOn) {
    constexpr int kWidth = 1440, kHeight = 920;
    struct Case {
        int x, y;
        std::optional<GdkWindowEdge> edge;
    };
    const Case cases[] = {
        {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {kWidth - 1, kHeight - 1, GDK_WINDOW_EDGE_SOUTH_EAST},
        {kWidth - 1, 0, GDK_WINDOW_EDGE_NORTH_EAST},
        {0, kHeight - 1, GDK_WINDOW_EDGE_SOUTH_WEST},
        // Along a border near a corner, either way.
        {kCornerLength - 1, 0, GDK_WINDOW_EDGE_NORTH_WEST},
        {0, kCornerLength - 1, GDK_WINDOW_EDGE_NORTH_WEST},
        {kWidth - kCornerLength, kHeight - 1, GDK_WINDOW_EDGE_SOUTH_EAST},
        {kWidth - 1, kHeight - kCornerLength, GDK_WINDOW_EDGE_SOUTH_EAST},
        {kCornerLength, 0, GDK_WINDOW_EDGE_NORTH},
        {0, kCornerLength, GDK_WINDOW_EDGE_WEST},
        {720, kEdgeWidth - 1, GDK_WINDOW_EDGE_NORTH},
        {720, kHeight - kEdgeWidth, GDK_WINDOW_EDGE_SOUTH},
        {kEdgeWidth - 1, 460, GDK_WINDOW_EDGE_WEST},
        {kWidth - kEdgeWidth, 460, GDK_WINDOW_EDGE_EAST},
        // Inside the borders the page keeps every press, corners included.
        {kEdgeWidth, kEdgeWidth, std::nullopt},
        {kWidth - kEdgeWidth - 1, kHeight - kEdgeWidth - 1, std::nullopt},
        {720, kEdgeWidth, std::nullopt},
        {720, 460, std::nullopt},
        {-1, 460, std::nullopt},
        {kWidth, 460, std::nullopt},
    };
    // Comparing optionals makes both a wrong edge and a missing or unexpected edge fail.
    for (const Case& c : cases) {
        EXPECT_EQ(edge_at(c.x, c.y, kWidth, kHeight), c.edge) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace quibel::shell
