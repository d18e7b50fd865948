// The program's compiled-in configuration: package facts, the window "main",
// the page's security policy, the embedded page and the window icon.
// Built once on the context thread at start; never changed afterwards.
#pragma once

#include "platform/base/result.h"
#include "platform/shell/config.h"

namespace quibel {

// The window icon's PNG images, embedded from icons/ by the program's build.
const shell::AssetTable& embedded_icons();

Result<shell::AppContext> build_context();

}  // namespace quibel
