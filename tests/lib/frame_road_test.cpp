// The message frame in the real WebKitGTK window, against the real servers: what
// a click in it may open or load, and what the remote-image bar promises. The
// HTTPS stand-in for the web counts every request; a stand-in browser writes
// down every address the program asks the desktop to open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/cpp/engine_heaps.h"
#include "support/cpp/screenshots.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quibel::road;
using nlohmann::json;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;
using quibel::testing::save_screenshot;
using namespace std::chrono_literals;


const std::string kFrame = "document.querySelector('iframe.email-frame')";
// A 1 × 1 picture inside the message, drawn at the size its attributes give.
const std::string kPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

class FrameRoadTest : public ::testing::Test {
protected:
    void SetUp() override { install_link_recorder(root_ / "desktop", links_log()); }

    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }

    fs::path links_log() const { return root_ / "links.log"; }

    // Delivers the message, starts the program on a fresh profile and opens the message.
    void open_html(const std::string& name, const std::string& subject, const std::string& html) {
        deliver("INBOX", html_mail(subject, std::time(nullptr) - 60, name + "@frame.example", html));
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs" / name);
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
        ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
        ASSERT_TRUE(open_message(page(), subject));
        ASSERT_TRUE(shows(page(), kFrame + "?.contentDocument?.getElementById('end')"));
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    void shoot(const std::string& name) {
        EXPECT_FALSE(save_screenshot(page(), fs::path(QUIBEL_TEST_SCREENS), name).empty()) << name;
    }

    // Clicks (`presses` 2: double-clicks) the point `dx`, `dy` from the top left of
    // the frame's element that `element` finds in its document (`doc`), as the
    // user would. The frame may still grow, so the point counts once it is drawn.
    void click_in_frame(const std::string& element, int dx, int dy, int presses = 1) {
        const std::string find = "(() => { const doc = " + kFrame + ".contentDocument; return " + element + "; })()";
        json point;
        for (int attempt = 0; attempt < 10 && !point.is_array(); ++attempt) {
            page().run(find + ".scrollIntoView({ block: 'center' }); return null;");
            page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
            point = value_of(page(), "(() => { const box = " + kFrame + ".getBoundingClientRect(), at = " + find +
                                         ".getBoundingClientRect();"
                                         " const x = Math.round(box.left + at.left + " + std::to_string(dx) + "),"
                                         " y = Math.round(box.top + at.top + " + std::to_string(dy) + ");"
                                         " return x >= 0 && x < innerWidth && y >= 0 && y < innerHeight ? [x, y] : null; })()");
            if (!point.is_array()) std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(point.is_array()) << element << ": " << point.dump() << "; the frame holds "
                                      << value_of(page(), "[" + kFrame + "?.contentWindow?.location.href, " + kFrame +
                                                              "?.contentDocument?.body?.innerHTML.slice(0, 300)]");
        if (presses == 1) {
            page().click_at(point[0], point[1]);
            return;
        }
        // The driver's presses reach the engine one by one, and on a busy machine
        // further apart than a double click: the display's own pair stays one.
        const std::string window = window_of(run_->program().pid());
        ASSERT_FALSE(window.empty()) << "no window of the program";
        command_output("xdotool mousemove --window " + window + " " + point[0].dump() + " " + point[1].dump() +
                       " click --repeat " + std::to_string(presses) + " --delay 60 1");
    }

    // The frame still shows the message, and nothing of the program's own page.
    void expect_the_message_in_the_frame() {
        EXPECT_EQ(value_of(page(), kFrame + ".contentWindow.location.href"), "about:srcdoc");
        EXPECT_EQ(value_of(page(), "!!" + kFrame + ".contentDocument.getElementById('end')"), true);
        EXPECT_EQ(value_of(page(), kFrame + ".contentDocument.querySelectorAll('script, #root').length"), 0);
        EXPECT_EQ(page().get("/url"), "quibel://app/");
    }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
};

// An image map's areas are links like any other: an address of another kind, or
// one relative to our page, loads nothing; a web one opens outside, once, however
// often it is pressed within one double click.
TEST_F(FrameRoadTest, ImageMapAreasAndDoubleClicksOpenEachWebLinkOnceAndNeverOurPage) {
    ASSERT_NO_FATAL_FAILURE(open_html(
        "map", "Pick a spot",
        "<p>Pick a spot on the map.</p>"
        "<p><img id=\"map\" src=\"" + kPixel + "\" width=\"300\" height=\"60\" usemap=\"#spots\" alt=\"Map\"></p>"
        "<map name=\"spots\">"
        "<area shape=\"rect\" coords=\"0,0,100,60\" href=\"relative.html\" alt=\"Relative\">"
        "<area shape=\"rect\" coords=\"100,0,200,60\" href=\"?q=x\" alt=\"Query\">"
        "<area shape=\"rect\" coords=\"200,0,300,60\" href=\"" + web_address("/area") + "\" target=\"_blank\" alt=\"Web\">"
        "</map>"
        "<p><a id=\"shop\" href=\"" + web_address("/shop") + "\">Visit the shop</a></p>"
        "<p><a id=\"more\" href=\"" + web_address("/after") + "\">Read on</a></p><p id=\"end\">End.</p>"));
    const std::string map = "doc.getElementById('map')";
    ASSERT_NO_FATAL_FAILURE(click_in_frame(map, 50, 30));
    ASSERT_NO_FATAL_FAILURE(click_in_frame(map, 150, 30));
    ASSERT_NO_FATAL_FAILURE(click_in_frame(map, 250, 30));
    EXPECT_TRUE(wait_until([&] { return !lines_of(links_log()).empty(); }, 20s));
    EXPECT_EQ(lines_of(links_log()), std::vector<std::string>{web_address("/area")});
    expect_the_message_in_the_frame();
    shoot("frame-after-map-clicks");

    ASSERT_NO_FATAL_FAILURE(click_in_frame("doc.getElementById('shop')", 10, 8, 2));
    // A single click on another link afterwards: once it has opened, so has everything before it.
    ASSERT_NO_FATAL_FAILURE(click_in_frame("doc.getElementById('more')", 10, 8));
    EXPECT_TRUE(wait_until([&] { return lines_of(links_log()).size() >= 3; }, 20s));
    EXPECT_EQ(lines_of(links_log()),
              (std::vector<std::string>{web_address("/area"), web_address("/shop"), web_address("/after")}));
    expect_the_message_in_the_frame();
    EXPECT_EQ(lines_of(env("QUIBEL_TEST_WEB_LOG")), std::vector<std::string>{});
    EXPECT_TRUE(run_->program().running()) << run_->program().err();
}

// The bar counts exactly the pictures that "Load images" then fetches, each once;
// style sheets and fonts from the web never load, so they are not counted.
TEST_F(FrameRoadTest, TheRemoteImageBarCountsWhatConsentLoadsAndEachLoadsOnce) {
    const auto at = [](const std::string& path) { return web_address(path); };
    // Each element loads its own copy: the picture shown twice is fetched twice.
    const std::vector<std::string> loads = {"/img.png", "/img.png", "/set-1x.png", "/pic-source.png", "/image-set.png",
                                            "/escaped.png", "/poster.png", "/sheet.png", "/table.png"};
    ASSERT_NO_FATAL_FAILURE(open_html(
        "images", "Every kind of picture",
        "<style>@import url(\"" + at("/import.css") + "\");"
        "@font-face{font-family:RoadFont;src:url(" + at("/font.woff") + ")}"
        ".sheet{height:20px;background:url('" + at("/sheet.png") + "')}.font{font-family:RoadFont}</style>"
        "<p class=\"font\">Pictures of every kind.</p>"
        "<img src=\"" + at("/img.png") + "\" width=\"24\" height=\"24\">"
        "<img src=\"" + at("/img.png") + "\" width=\"24\" height=\"24\">"
        "<img src=\"" + at("/set-1x.png") + "\" srcset=\"" + at("/set-1x.png") + " 1x, " + at("/set-2x.png") +
        " 2x\" width=\"24\" height=\"24\">"
        "<picture><source srcset=\"" + at("/pic-source.png") + "\"><img src=\"" + at("/pic-fallback.png") +
        "\" width=\"24\" height=\"24\"></picture>"
        "<div style=\"height:20px;background-image:image-set(&quot;" + at("/image-set.png") + "&quot; 1x)\"></div>"
        "<div style=\"height:20px;background:\\75 rl(" + at("/escaped.png") + ")\"></div>"
        "<div class=\"sheet\"></div>"
        "<video poster=\"" + at("/poster.png") + "\" width=\"48\" height=\"24\"></video>"
        "<video src=\"" + at("/movie.webm") + "\" width=\"48\" height=\"24\"></video>"
        "<audio src=\"" + at("/sound.ogg") + "\"></audio>"
        "<table background=\"" + at("/table.png") + "\"><tr><td>Cell</td></tr></table>"
        "<p id=\"end\">End.</p>"));
    const std::string bar = "document.querySelector('.remote-images-bar span')?.textContent ?? null";
    EXPECT_TRUE(shows(page(), bar + " === '" + std::to_string(loads.size()) + " remote images blocked for privacy'"))
        << value_of(page(), bar);
    shoot("frame-every-kind-blocked");
    page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
    EXPECT_EQ(lines_of(env("QUIBEL_TEST_WEB_LOG")), std::vector<std::string>{});

    ASSERT_TRUE(click_text(page(), ".remote-images-bar button", "Load images"));
    const auto fetched = [] {
        std::vector<std::string> lines = lines_of(env("QUIBEL_TEST_WEB_LOG"));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    std::vector<std::string> expected = loads;
    std::sort(expected.begin(), expected.end());
    const auto has_all = [&] {
        const auto seen = fetched();
        return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
    };
    EXPECT_TRUE(wait_until(has_all, 20s)) << json(fetched()).dump();
    // A second fetch of a picture would come at once; give it time to show.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(fetched(), expected);
    shoot("frame-every-kind-loaded");
    EXPECT_TRUE(run_->program().running()) << run_->program().err();
}

// Each letter is parsed into a document of its own and reworked there before
// the frame takes it in. Letters with pictures and a style sheet, opened again
// and again, leave none of those documents behind: the engine's own report of
// its heaps counts the documents it still holds.
TEST_F(FrameRoadTest, LettersOpenedAgainAndAgainLeaveNoneOfTheirDocumentsBehind) {
    const auto letter = [](const std::string& month) {
        return "<style>p{color:#335}</style><p>The figures for " + month + ": <img src=\"" + kPixel +
               "\" width=\"40\" height=\"20\" alt=\"chart\"></p><p id=\"end\">See you.</p>";
    };
    deliver("INBOX", html_mail("Figures for May", std::time(nullptr) - 120, "may@frame.example", letter("May")));
    ::setenv(quibel::testing::kEngineHeapReport, "2", 1);
    open_html("june", "Figures for June", letter("June"));
    ::unsetenv(quibel::testing::kEngineHeapReport);
    if (HasFatalFailure()) return;
    constexpr int kOpens = 24;
    for (int n = 0; n < kOpens; ++n) {
        const std::string subject = n % 2 ? "Figures for June" : "Figures for May";
        ASSERT_TRUE(open_message(page(), subject)) << subject;
        ASSERT_TRUE(shows(page(), kFrame + "?.contentDocument?.body?.textContent.includes(" + js(subject.substr(12)) + ")"));
    }
    // What is garbage goes with the next collections, which allocations bring
    // on; each round gives the engine one, and a report after it.
    const auto documents = [&] { return quibel::testing::engine_objects(run_->program().out(), "WebCore::HTMLDocument"); };
    // The page's own, the frame's and what the sanitizer still holds: a few, not one an open.
    constexpr std::size_t kFew = kOpens / 3;
    std::size_t held = 0;
    for (int round = 0; round < 6 && (round == 0 || held >= kFew); ++round) {
        page().run("let junk = []; for (let i = 0; i < 300000; ++i) junk.push({ i }); junk = null; return null;");
        const std::size_t reports = documents().reports;
        ASSERT_TRUE(wait_until([&] { return documents().reports > reports; }, 30s)) << "the web process wrote no report of its heaps";
        held = documents().newest;
    }
    EXPECT_LT(held, kFew) << "documents the web process still holds after " << kOpens << " opens";
}

}  // namespace
