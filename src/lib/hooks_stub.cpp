// Placeholder hooks until the setup step and the command list exist.
#include "lib/hooks.h"

namespace quibel {

Result<void> setup_app(shell::StateRegistry&) { return {}; }

bool invoke_handler(shell::Call&&) { return false; }

}  // namespace quibel
