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

    // Makes the open letter grow once more, by a line, each time the frame grows,
    // `steps` times in all, as a letter that lays out in steps does: the growth
    // lands after the frame grew and before the reader measures again.
    void grow_in_steps(int steps) {
        page().run("window.__stepper?.disconnect(); window.__steps = 0; const frame = " + kFrame + ";"
                   " window.__stepper = new ResizeObserver(() => { const grow = frame.contentDocument?.getElementById('grow');"
                   " if (!grow || window.__steps >= " + std::to_string(steps) + ") return; window.__steps += 1;"
                   " grow.insertAdjacentHTML('beforeend', '<p style=\"margin:0;height:30px\">Step ' + window.__steps + '</p>'); });"
                   " window.__stepper.observe(frame); return null;");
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

// What the frame must end as for one letter, read in the page: nothing of the
// letter cut off on the right or hidden in a scroll of its own, and the frame
// ending where the letter's last line does. `steps` is how often the letter
// grows once more after the frame grew (see grow_in_steps).
std::string fits_its_letter(int steps) {
    return "(() => { const frame = " + kFrame + ", doc = frame.contentDocument, html = doc?.documentElement,"
           " end = doc?.getElementById('end'); if (!end || (window.__steps ?? 0) < " + std::to_string(steps) + ") return false;"
           " const shown = frame.clientHeight, bottom = end.getBoundingClientRect().bottom, room = html.clientWidth;"
           " return html.scrollHeight <= shown && html.scrollWidth <= room && bottom <= shown && shown - bottom <= 40"
           " && [...doc.body.querySelectorAll('*')].every((e) => e.getBoundingClientRect().right <= room + 0.5); })()";
}

struct Letter {
    std::string subject;
    std::string html;
    int steps;  // how often it grows once more after the frame grew
    bool drawn_smaller;
};

// Letters as they come: one laid out in steps, one sized to its window, one
// whose table is wider than the frame with cells that cannot narrow, one with a
// row of pictures and a table of fixed widths.
std::vector<Letter> letters_to_fit() {
    const auto at = [](const std::string& path) { return web_address(path); };
    const auto picture = [&](const std::string& path, const std::string& size) {
        return "<img src=\"" + at(path) + "\" " + size + " alt=\"Picture\">";
    };
    std::string words;
    for (int n = 1; n <= 6; ++n) words += "<p>Paragraph " + std::to_string(n) + " of the letter, long enough to wrap in the reader.</p>";
    return {
        {"Laid out in steps", "<h1>Our spring list</h1>" + words + "<p>" + picture("/steps-hero.png", "") +
                                  "</p><div id=\"grow\"></div><p id=\"end\">See you in spring.</p>",
         4, false},
        {"Sized to its window",
         "<style>html,body{height:100%}</style><table width=\"100%\" height=\"100%\" cellpadding=\"0\"><tr><td valign=\"top\">"
         "<h1>A letter that fills its window</h1>" + words + picture("/window.png", "width=\"240\" height=\"120\"") +
             "<div id=\"grow\"></div><p id=\"end\">Until next week.</p></td></tr></table>",
         4, false},
        {"Wider than the frame",
         "<table id=\"wide\" width=\"1200\" cellpadding=\"4\"><tr><td nowrap>A cell that never wraps, wider than any reader: "
         "<a id=\"wide-link\" href=\"" + at("/wide") + "\">open the offer</a></td>"
         "<td style=\"min-width:520px\">A second cell that will not narrow. " + picture("/wide.png", "width=\"200\" height=\"100\"") +
             "</td></tr></table><p>Words to pick: <span id=\"word\">Selectable</span> and more.</p>" + words +
             "<p id=\"end\">The end of the offer.</p>",
         0, true},
        {"A row of pictures",
         "<table id=\"pictures\" width=\"960\" cellpadding=\"0\"><tr>" +
             [&] {
                 std::string cells;
                 for (int n = 1; n <= 3; ++n) cells += "<td width=\"320\">" + picture("/row-" + std::to_string(n) + ".png", "width=\"320\" height=\"160\"") + "</td>";
                 return cells;
             }() +
             "</tr></table><table width=\"100%\" cellpadding=\"0\"><tr><td><table id=\"fixed\" width=\"800\"><tr><td>"
             "A table of a fixed width inside another, held to the frame.</td></tr></table></td></tr></table>"
             "<p>" + picture("/icon-1.png", "width=\"24\" height=\"24\"") + " " + picture("/icon-2.png", "width=\"24\" height=\"24\"") +
             "</p><p id=\"end\">That is all.</p>",
         0, false},
    };
}

// Each letter ends with the frame as tall as it and no wider than the frame,
// before "Load images" and after, and stays so: no frame that grows on and on.
// A letter that lays out in steps grows once more each time the frame grew, as
// on a busy machine, driven here by the frame's growth so that no timing
// decides it. A letter wider than the frame is drawn smaller, its link still
// opens outside and its words can still be picked; a row of pictures of fixed
// widths fits without that, and takes the same room before consent as after.
TEST_F(FrameRoadTest, EachLetterEndsAsTallAsItselfAndNoWiderThanTheFrame) {
    const std::vector<Letter> letters = letters_to_fit();
    for (std::size_t n = 0; n < letters.size(); ++n) {
        deliver("INBOX", html_mail(letters[n].subject, std::time(nullptr) - 60 * static_cast<long>(n + 1),
                                   "fit-" + std::to_string(n) + "@frame.example", letters[n].html));
    }
    run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs" / "fit");
    ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    const std::string facts =
        "(() => { const frame = " + kFrame + ", doc = frame.contentDocument, html = doc.documentElement,"
        " end = doc.getElementById('end'), pictures = doc.getElementById('pictures');"
        " return { frame: frame.clientHeight, scroll: [html.scrollWidth, html.clientWidth, html.scrollHeight],"
        " end: end && Math.round(end.getBoundingClientRect().bottom), steps: window.__steps ?? 0,"
        " scale: doc.body.style.transform, pictures: pictures && Math.round(pictures.getBoundingClientRect().width),"
        " cut: [...doc.body.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > html.clientWidth + 0.5)"
        ".map((e) => e.tagName + ' ' + Math.round(e.getBoundingClientRect().right)) }; })()";
    for (const Letter& letter : letters) {
        SCOPED_TRACE(letter.subject);
        ASSERT_TRUE(open_message(page(), letter.subject));
        const std::size_t fetched = lines_of(env("QUIBEL_TEST_WEB_LOG")).size();
        json before;
        for (const bool consent : {false, true}) {
            SCOPED_TRACE(consent ? "after Load images" : "before Load images");
            ASSERT_TRUE(shows(page(), kFrame + "?.contentDocument?.getElementById('end')"));
            grow_in_steps(letter.steps);
            EXPECT_TRUE(shows(page(), fits_its_letter(letter.steps))) << value_of(page(), facts);
            // A frame that grows for a letter sized to its window grows at each measure.
            page().run_async("let left = 20; const next = () => --left ? requestAnimationFrame(next) : arguments[0](null); next();");
            std::this_thread::sleep_for(700ms);
            const json settled = value_of(page(), facts);
            EXPECT_EQ(value_of(page(), fits_its_letter(letter.steps)), true) << settled.dump();
            page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
            EXPECT_EQ(value_of(page(), facts)["frame"], settled["frame"]) << settled.dump();
            EXPECT_EQ(settled["scale"].get<std::string>().starts_with("scale("), letter.drawn_smaller) << settled.dump();
            shoot("frame-fit-" + std::to_string(&letter - letters.data()) + (consent ? "-loaded" : "-blocked"));
            if (!consent) {
                before = settled;
                EXPECT_EQ(lines_of(env("QUIBEL_TEST_WEB_LOG")).size(), fetched);
                ASSERT_TRUE(click_text(page(), ".remote-images-bar button", "Load images"));
                ASSERT_TRUE(shows(page(), "!document.querySelector('.remote-images-bar') && " + kFrame +
                                              ".contentDocument.querySelector('meta[http-equiv]').content.includes('https:')"));
            } else if (letter.steps > 0 && &letter == &letters.front()) {
                // The wheel over the letter scrolls the reader: the frame itself has nothing to scroll.
                ASSERT_TRUE(shows(page(), "document.querySelector('.reader-scroll').scrollHeight > innerHeight + 200"));
                const json middle = value_of(page(), "(() => { const box = " + kFrame + ".getBoundingClientRect();"
                                                     " return [Math.round(box.left + box.width / 2), Math.round(Math.min(box.bottom, innerHeight) - 40)]; })()");
                const std::string window = window_of(run_->program().pid());
                ASSERT_FALSE(window.empty()) << "no window of the program";
                ASSERT_EQ(value_of(page(), "document.querySelector('.reader-scroll').scrollTop"), 0);
                command_output("xdotool mousemove --window " + window + " " + middle[0].dump() + " " + middle[1].dump() +
                               " click --repeat 3 --delay 80 5");
                EXPECT_TRUE(shows(page(), "document.querySelector('.reader-scroll').scrollTop > 0"));
            } else if (!before["pictures"].is_null()) {
                // The blocked pictures' boxes took the room the pictures take.
                EXPECT_EQ(settled["pictures"], before["pictures"]) << before.dump() << settled.dump();
            }
        }
        if (letter.drawn_smaller) {
            ASSERT_NO_FATAL_FAILURE(click_in_frame("doc.getElementById('wide-link')", 4, 4));
            EXPECT_TRUE(wait_until([&] { return !lines_of(links_log()).empty(); }, 20s));
            EXPECT_EQ(lines_of(links_log()), std::vector<std::string>{web_address("/wide")});
            ASSERT_NO_FATAL_FAILURE(click_in_frame("doc.getElementById('word')", 6, 4, 2));
            EXPECT_TRUE(shows(page(), kFrame + ".contentDocument.getSelection().toString().trim() === 'Selectable'"))
                << value_of(page(), kFrame + ".contentDocument.getSelection().toString()");
            expect_the_message_in_the_frame();
        }
    }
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
