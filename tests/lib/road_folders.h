// Folder switches as a user makes them in brisk use: five folders that hold one
// message each, and a switch that picks a folder in the sidebar and opens its
// message. Shared by the soak test and the memory benchmark.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "road_mail.h"
#include "road_user.h"

namespace quibel::road {

// The sidebar row of each folder and the one message it holds.
struct FolderStop {
    std::string row;
    std::string folder;
    std::string subject;
};

inline const std::vector<FolderStop>& folder_stops() {
    static const std::vector<FolderStop> stops = {
        {"Inbox", "INBOX", "Soak: the inbox note"},
        {"Sent", "Sent", "Soak: a note we sent"},
        {"Archive", "Archive", "Soak: an archived note"},
        {"Trash", "Trash", "Soak: a note in the bin"},
        {"Projects", "Projects", "Soak: the project note"},
    };
    return stops;
}

// Puts each folder's message on the server, a few minutes apart.
inline void deliver_folder_stops() {
    const std::time_t now = std::time(nullptr);
    for (std::size_t n = 0; n < folder_stops().size(); ++n) {
        const FolderStop& stop = folder_stops()[n];
        deliver(stop.folder, plain_mail(stop.subject, now - 600 * (n + 1), "soak" + std::to_string(n) + "@example.test",
                                        "Written for the soak, " + stop.row + "."));
    }
}

// Picks the folder in the sidebar and opens its message. A click that lands
// while the sidebar redraws (a count changed, the folders came in) is lost, so
// it is repeated.
inline void open_folder(const WebDriverSession& page, const FolderStop& stop, ClickText click = click_text) {
    using namespace std::chrono_literals;
    const std::string active = "document.querySelector('.nav-row.is-active .nav-label')?.textContent === " + js(stop.row);
    ASSERT_TRUE(wait_until([&] { return click(page, ".nav-row", stop.row) && shows(page, active, 5s); }, 45s))
        << stop.row << ": " << value_of(page, "document.querySelector('.sidebar')?.innerText ?? null");
    ASSERT_TRUE(open_message(page, stop.subject, click)) << stop.row << ": " << value_of(page, subjects_script());
}

}  // namespace quibel::road
