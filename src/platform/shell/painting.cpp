#include "platform/shell/painting.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quibel::shell {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;
// A driver that hangs while it starts must not hold up the program's.
constexpr int kProbeLimitMs = 3000;

bool lists(const char* extensions, std::string_view name) {
    std::string_view rest = extensions ? extensions : "";
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The display the engine's web process opens: EGL without a window system,
// on the first GPU that has a driver, else on Mesa's software rasterizer.
EGLDisplay headless_display() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!client || !platform_display) return EGL_NO_DISPLAY;
    if (lists(client, "EGL_MESA_platform_surfaceless")) {
        return platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Drivers without Mesa's platform offer their GPUs as EGL devices.
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT device = nullptr;
    EGLint count = 0;
    if (!lists(client, "EGL_EXT_platform_device") || !query_devices || !query_devices(1, &device, &count) || count < 1) {
        return EGL_NO_DISPLAY;
    }
    return platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
}

// The GL_RENDERER of an OpenGL ES context on that display; empty when none can be made.
std::string renderer_here() {
    EGLDisplay display = headless_display();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!lists(extensions, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_ES_API)) return {};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!lists(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        EGLint found = 0;
        if (!eglChooseConfig(display, wanted, &config, 1, &found) || found < 1) return {};
    }
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return {};
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const unsigned char* renderer = get_string ? get_string(kGlRenderer) : nullptr;
    return renderer ? reinterpret_cast<const char*>(renderer) : "";
}

[[noreturn]] void probe_in_child(int answer) {
    // Drivers write their complaints to the standard streams, which are the user's log.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
    }
    const std::string renderer = renderer_here();
    [[maybe_unused]] auto written = ::write(answer, renderer.data(), renderer.size());
    ::_exit(0);
}

std::string read_answer(int answer, pid_t child) {
    std::string renderer;
    std::array<char, 256> buffer{};
    pollfd ready{answer, POLLIN, 0};
    while (::poll(&ready, 1, kProbeLimitMs) == 1) {
        const ssize_t got = ::read(answer, buffer.data(), buffer.size());
        if (got <= 0) break;
        renderer.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return renderer;
}

}  // namespace

bool names_software_renderer(std::string_view renderer) {
    // Mesa's rasterizers (also under Zink on lavapipe) and the one Windows gives a
    // Linux guest without a GPU.
    static constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                                  "Software Rasterizer", "Basic Render Driver"};
    for (std::string_view name : kSoftware) {
        if (renderer.find(name) != std::string_view::npos) return true;
    }
    return false;
}

OpenGl probe_opengl() {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return OpenGl::unknown;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        probe_in_child(pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    if (child < 0) {
        ::close(pipe_ends[0]);
        return OpenGl::unknown;
    }
    const std::string renderer = read_answer(pipe_ends[0], child);
    ::close(pipe_ends[0]);
    if (renderer.empty()) return OpenGl::unknown;
    return names_software_renderer(renderer) ? OpenGl::software : OpenGl::hardware;
}

bool paints_on_cpu(OpenGl found) { return found != OpenGl::hardware; }

void choose_painting() {
    if (std::getenv(kCpuPaintingVariable)) return;
    if (paints_on_cpu(probe_opengl())) ::setenv(kCpuPaintingVariable, "1", 0);
}

}  // namespace quibel::shell
