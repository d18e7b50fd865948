#include "lib/context.h"

#include "platform/shell/assets.h"

namespace quibel {

namespace {

// connect-src names the bridge's own origin; the bridge itself needs no network.
// frame-src lets a clicked web or mail link of the message frame start its
// navigation, which the shell then refuses and hands to the link opener: the
// engine would otherwise drop it before the shell could see it. Nothing outside
// our origin ever loads in a frame; the shell's navigation policy sees to that.
constexpr char kPolicy[] =
    "default-src 'self'; img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; script-src 'self'; connect-src ipc: quibel://ipc; "
    "frame-src 'self' data: blob: https: http: mailto:";

}  // namespace

Result<shell::AppContext> build_context() {
    shell::AppContext context;
    context.package = {"Quibel", "0.1.0", "app.quibel.mail", "Zeph Ebrel", "A fast, local-first desktop mail client"};
    shell::WindowConfig& window = context.window;
    window.label = "main";
    window.title = "Quibel";
    window.width = 1440;
    window.height = 920;
    window.min_width = 1040;
    window.min_height = 680;
    window.centred = true;
    window.resizable = true;
    window.decorations = false;
    window.background = {0x17, 0x14, 0x1D, 0xFF};
    window.private_browsing = true;
    context.policy = kPolicy;
    context.assets = &shell::embedded_assets();
    if (!context.assets->find("/index.html")) return ErrorText("the embedded page has no index.html");
    for (const shell::AssetEntry& icon : embedded_icons().entries) {
        if (!icon.path.ends_with(".png")) continue;
        auto image = shell::decompress(icon.stored);
        if (!image) return image.take_error();
        context.icon_pngs.push_back(std::move(*image));
    }
    return context;
}

}  // namespace quibel
