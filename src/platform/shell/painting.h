// How the web engine paints. Its default paints on the GPU through OpenGL;
// where the only OpenGL is a software rasterizer (no GPU, a virtual machine,
// a remote session), that painting runs on the rasterizer's threads, holds
// twice the memory and now and then crashes the web process, so there the
// engine is told to paint on the CPU. So it is when the probe gives no answer
// (a driver too slow to start on a busy machine, or no context at all): CPU
// painting is right everywhere, only a GPU makes the default better. A user's
// own setting of the engine's variable is left as it is.
#pragma once

#include <string_view>

namespace quibel::shell {

// The engine's switch; the web processes read it from the environment.
inline constexpr char kCpuPaintingVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

enum class OpenGl { hardware, software, unknown };

// What OpenGL the engine would get here: a context made the way it makes one
// (EGL without a window, on the first GPU that has a driver), read in a child
// process so that no driver is loaded into, or can crash, this one.
OpenGl probe_opengl();

// Whether an OpenGL renderer string names a rasterizer that runs on the CPU.
bool names_software_renderer(std::string_view renderer);

// Whether the engine should paint on the CPU after the probe found this.
bool paints_on_cpu(OpenGl found);

// Sets the engine's variable unless the probe finds a GPU or the environment
// already holds one. Call before any web view or thread exists.
void choose_painting();

}  // namespace quibel::shell
