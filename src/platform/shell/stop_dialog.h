// A start-up stop seen on screen: the stop's sentence, and the file at fault
// where there is one, in a message dialog of the program's own. A start from
// the desktop menu shows no standard error stream.
#pragma once

#include <gtk/gtk.h>

#include "platform/base/result.h"

namespace quibel::shell {

// Shows `line` (and `error.file`) and returns once the user closed the
// dialog. Without a display it returns at once. `application`, when given,
// holds the dialog so that a second start brings it to the front.
void show_stop_dialog(const std::string& line, const ErrorText& error, GtkApplication* application = nullptr);

}  // namespace quibel::shell
