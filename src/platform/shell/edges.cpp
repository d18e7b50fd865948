/*
 * Lays four input-only strips over the borders of a window's content in a GtkOverlay and turns the
 * pointer over them into window-system resizes. On enter and motion, a strip moves the pointer
 * into toplevel coordinates, and edge_at maps that point to a GdkWindowEdge. The matching resize
 * cursor is set only when the edge changes, and a primary press starts a resize drag from that
 * edge. The overlay owns the array of strip pointers, which the window-state handler also uses to
 * hide every strip while the window is maximized, full-screen or tiled.
 */
#include "platform/shell/edges.h"

#include <array>

namespace quibel::shell {

namespace {

// Object-data key on each strip that holds the edge it last showed, so the cursor is rebuilt only
// when the edge changes.
constexpr char kEdgeKey[] = "quibel-edge-under-pointer";

// Where the window system places the window itself, the edges would only be in the way.
constexpr GdkWindowState kPlacedStates =
    static_cast<GdkWindowState>(GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED |
                                GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_BOTTOM_TILED |
                                GDK_WINDOW_STATE_LEFT_TILED | GDK_WINDOW_STATE_RIGHT_TILED);

// Where a strip sits in the overlay: alignment pins it to one side, FILL stretches it along that
// side, and the size request gives its thickness.
struct Strip {
    GtkAlign halign, valign;
    int width, height;  // -1: the whole side
};

// Top, bottom, left, right; the corners lie in them and are told apart by edge_at.
constexpr std::array<Strip, 4> kStrips = {{
    {GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdgeWidth},
    {GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdgeWidth},
    {GTK_ALIGN_START, GTK_ALIGN_FILL, kEdgeWidth, -1},
    {GTK_ALIGN_END, GTK_ALIGN_FILL, kEdgeWidth, -1},
}};

// edge_at works in whole-window coordinates, so the strip-local point is moved into the
// toplevel's; there is no edge when GTK cannot translate between the two widgets.
std::optional<GdkWindowEdge> edge_under(GtkWidget* strip, double x, double y) {
    GtkWidget* window = gtk_widget_get_toplevel(strip);
    int at_x = 0, at_y = 0;
    if (!gtk_widget_translate_coordinates(strip, window, static_cast<int>(x), static_cast<int>(y), &at_x, &at_y)) {
        return std::nullopt;
    }
    return edge_at(at_x, at_y, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
}

void show_cursor(GtkWidget* strip, double x, double y) {
    const auto edge = edge_under(strip, x, y);
    // Stored as edge + 1, so that no edge is null.
    const gpointer shown = edge ? GINT_TO_POINTER(*edge + 1) : nullptr;
    GdkWindow* window = gtk_widget_get_window(strip);
    // Nothing is stored while the strip has no GdkWindow, so the same edge is tried again on the
    // next event; an unchanged edge makes no new cursor.
    if (!window || g_object_get_data(G_OBJECT(strip), kEdgeKey) == shown) return;
    g_object_set_data(G_OBJECT(strip), kEdgeKey, shown);
    // For no edge the cursor is null, and the window goes back to its parent's cursor.
    GdkCursor* cursor = edge ? gdk_cursor_new_from_name(gdk_window_get_display(window), edge_cursor(*edge)) : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
}

// TRUE keeps the motion from reaching the widgets below the strip.
gboolean on_motion(GtkWidget* strip, GdkEventMotion* event, gpointer) {
    show_cursor(strip, event->x, event->y);
    return TRUE;
}

// FALSE lets the crossing go on; setting the cursor here makes it right before the first motion.
gboolean on_enter(GtkWidget* strip, GdkEventCrossing* event, gpointer) {
    show_cursor(strip, event->x, event->y);
    return FALSE;
}

gboolean on_press(GtkWidget* strip, GdkEventButton* event, gpointer window) {
    // Only a single primary press starts a drag; other buttons and double or triple presses are
    // still swallowed, so the content under the strip does not get them.
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return TRUE;
    const auto edge = edge_under(strip, event->x, event->y);
    // The toplevel passed in at connection is the one resized, not the strip.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!edge || !surface) return TRUE;
    // The device of the press: on Wayland the compositor matches it to the press's seat.
    gdk_window_begin_resize_drag_for_device(surface, *edge, gdk_event_get_device(reinterpret_cast<GdkEvent*>(event)),
                                            static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                            static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

using Strips = std::array<GtkWidget*, kStrips.size()>;

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer strips) {
    // Only a change of one of the placed bits matters, and the strips stay hidden while any of
    // them is set: leaving maximized while still left-tiled keeps them hidden.
    if (!(event->changed_mask & kPlacedStates)) return FALSE;
    const bool placed = (event->new_window_state & kPlacedStates) != 0;
    for (GtkWidget* strip : *static_cast<Strips*>(strips)) gtk_widget_set_visible(strip, !placed);
    return FALSE;
}

}  // namespace

// With kEdgeWidth 4 and kCornerLength 16 on an 800 × 600 window: (10, 2) is north and within 16 of
// the left, so north-west; (2, 10) is west and within 16 of the top, also north-west; (2, 300) is
// west; (400, 300) and any point outside the window give none.
std::optional<GdkWindowEdge> edge_at(int x, int y, int width, int height) {
    if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
    const bool west = x < kEdgeWidth, east = x >= width - kEdgeWidth;
    const bool north = y < kEdgeWidth, south = y >= height - kEdgeWidth;
    if (!west && !east && !north && !south) return std::nullopt;
    const bool across = north || south, down = west || east;
    const bool left = west || (across && x < kCornerLength);
    const bool right = east || (across && x >= width - kCornerLength);
    const bool top = north || (down && y < kCornerLength);
    const bool bottom = south || (down && y >= height - kCornerLength);
    if (top) return left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
    if (bottom) return left ? GDK_WINDOW_EDGE_SOUTH_WEST : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
    return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* edge_cursor(GdkWindowEdge edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH: return "n-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_WINDOW_EDGE_WEST: return "w-resize";
        case GDK_WINDOW_EDGE_EAST: return "e-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    // Reached only for a value outside the enum's eight edges.
    return "default";
}

void add_with_edges(GtkWindow* window, GtkWidget* content) {
    GtkWidget* overlay = gtk_overlay_new();
    // The content is the overlay's main child and gives it its size; the strips are laid over it.
    gtk_container_add(GTK_CONTAINER(overlay), content);
    auto* strips = new Strips{};
    // The overlay owns the array and deletes it when the overlay is finalized.
    g_object_set_data_full(G_OBJECT(overlay), "quibel-edges", strips,
                           [](gpointer data) { delete static_cast<Strips*>(data); });
    for (std::size_t i = 0; i < kStrips.size(); ++i) {
        const Strip& side = kStrips[i];
        // Without a window of its own to draw: it takes input and shows nothing.
        GtkWidget* strip = (*strips)[i] = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
        gtk_widget_set_halign(strip, side.halign);
        gtk_widget_set_valign(strip, side.valign);
        gtk_widget_set_size_request(strip, side.width, side.height);
        gtk_widget_add_events(strip, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
        g_signal_connect(strip, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
        g_signal_connect(strip, "enter-notify-event", G_CALLBACK(on_enter), nullptr);
        g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), window);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
        gtk_widget_show(strip);
        // The strip is shown now, but a later show-all on the window will not show it again, which
        // would bring back strips that the window state hid.
        gtk_widget_set_no_show_all(strip, TRUE);
    }
    // The overlay, and so the strips, live as long as the window.
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), strips);
    gtk_container_add(GTK_CONTAINER(window), overlay);
}

}  // namespace quibel::shell
