// Resize edges for the window that has no system borders: a few pixels along
// each border of the window's own content, with the resize cursor of the edge
// or corner under the pointer. A press there hands the resize to the window
// system, which keeps the minimum size. The edges take input only: nothing of
// the page is covered from sight, the window keeps its size, and a maximized,
// full-screen or tiled window has none.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace quibel::shell {

// How far in from each border a press resizes.
inline constexpr int kEdgeWidth = 4;
// How far along a border from a corner a press resizes both ways.
inline constexpr int kCornerLength = 16;

// The edge that a point of a width × height window resizes; none inside the borders.
std::optional<GdkWindowEdge> edge_at(int x, int y, int width, int height);

// The name of the edge's resize cursor, as the cursor themes name it.
const char* edge_cursor(GdkWindowEdge edge);

// Puts `content` into the window, with the edges over its borders.
void add_with_edges(GtkWindow* window, GtkWidget* content);

}  // namespace quibel::shell
