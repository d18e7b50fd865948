// The fixed record the shell builds its one window from: package facts, the
// window settings, the page's security policy, the asset table and the icon.
// Plain data, made once by the program's build_context and never changed.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/assets.h"

namespace quibel::shell {

struct PackageInfo {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string author;
    std::string description;
};

struct Rgba {
    unsigned char red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 800, height = 600;           // inner size at start, logical pixels
    int min_width = 0, min_height = 0;
    bool centred = true;
    bool resizable = true;
    bool decorations = true;
    Rgba background;
    // Nothing of web storage, cookies or cache outlives the process.
    bool private_browsing = true;
};

struct AppContext {
    PackageInfo package;
    WindowConfig window;
    std::string policy;                       // CSP as stored; hashes are added when served
    const AssetTable* assets = nullptr;
    std::vector<std::string> icon_pngs;       // the window's icon list, smallest first
};

}  // namespace quibel::shell
