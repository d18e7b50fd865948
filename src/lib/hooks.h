// The program's two hooks into the shell: the setup step that makes the
// application state, and the dispatcher that turns a command name into a task.
#pragma once

#include <filesystem>

#include "platform/base/result.h"
#include "platform/shell/ipc.h"

namespace quibel {

// $XDG_DATA_HOME/app.quibel.mail, or ~/.local/share/app.quibel.mail: the
// folder this run works on, and that only one process at a time may use.
Result<std::filesystem::path> app_data_folder();

// Finds the data folder, loads the settings, opens the cache and registers
// the one AppState. Runs on the ui thread before any command.
Result<void> setup_app(shell::StateRegistry& states);

// Starts the named command as a detached task; false for an unknown name.
bool invoke_handler(shell::Call&& call);

}  // namespace quibel
