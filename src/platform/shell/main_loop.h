// Hands work to the ui thread's main loop from any thread; GTK and WebKit
// objects are touched only there.
#pragma once

#include <functional>

namespace quibel::shell {

void post_to_main(std::function<void()> work);

}  // namespace quibel::shell
