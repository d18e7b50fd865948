// Pictures of the real window kept as test artifacts: save_screenshot(session,
// folder, "reader-light") writes folder/reader-light.png. Tests that show a
// view in several themes, densities or window sizes call it once for each.
// save_window_picture takes the picture from the display instead.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/cpp/webdriver_client.h"
#include "support/temp_folder.h"

namespace quibel::testing {

// The path written, or an empty path when the window gave no picture.
inline std::filesystem::path save_screenshot(const WebDriverSession& session, const std::filesystem::path& folder,
                                             const std::string& name) {
    std::string base64;
    // A busy machine can make one picture miss the driver's time limit.
    for (int attempt = 0; attempt < 3 && base64.empty(); ++attempt) base64 = session.screenshot_base64();
    if (base64.empty()) return {};
    gsize size = 0;
    guchar* png = g_base64_decode(base64.c_str(), &size);
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    test_support::write_file(path, std::string(reinterpret_cast<const char*>(png), size));
    g_free(png);
    return path;
}

// The picture of the X window `window_id` as the display shows it. The driver's
// own pictures leave out the open composer and the pictures in the message
// frame; the display's have everything. An empty path when none was taken.
inline std::filesystem::path save_window_picture(const std::string& window_id, const std::filesystem::path& folder,
                                                 const std::string& name) {
    std::filesystem::create_directories(folder);
    const auto path = folder / (name + ".png");
    const std::string command = "import -silent -window " + window_id + " '" + path.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path)) return {};
    return path;
}

}  // namespace quibel::testing
