// Memory of the real program in the real window through long brisk use: a
// folder switch with one of its messages opened, again and again, and a 12 s
// quiet spell after every 15, at 47 opens a minute (fewer where the machine is
// slower), from a fresh profile against Dovecot. The opens go round plain notes
// and letters as mail usually comes (styled HTML with tables, a long one,
// remote pictures held back, an inline picture, an attachment: see
// web_memory_letters.h).
// Two copies of the program run side by side, each in a display of its own and
// driven the same way: the user's, with nothing set that changes how it
// paints, and a baseline with CPU painting forced
// (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1). The PSS of each one's whole process
// tree is sampled at the end of a quiet spell every 30 s or a little more; the
// lowest, highest and mean after minute 8, their ratio, each least-squares
// slope (MiB a minute and per 100 opens) and how often each web process died
// (its process id changed or vanished) are printed.
// Goal, for the user's program: at most 1 MiB a minute at 47 opens a minute,
// that is 100/47 MiB per 100 opens; exit code 1 above it, 2 when a drive itself
// failed.
// Usage: web_memory [minutes (20)] [first minute of the slope (8)] [opens a minute (47)]
// (a faster pace, for a quick look, is held to the same goal per 100 opens)
// A first start under the web view's automation adds the account and learns
// where each folder and message sits and how the window looks with it open;
// then it is closed, and the program is started again on the same data as a
// user starts it: no driver, no automation, no inspector. (While a session
// lasts, the web process keeps several times more of the message frames the
// page has shown, memory a user's window never holds.) The bursts are clicked
// through the X server as a mouse clicks, and each open waits until the window
// shows that message's subject and the top of its body as it did then.
// Each drive is this program again with QUIBEL_BENCH_SAMPLES naming the file it
// writes its samples to; without a display it re-runs itself under
// tests/lib/with-desktop-and-mail. QUIBEL_BENCH_PROGRAM names another build of
// the program to drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "bench/web_memory_letters.h"
#include "bench/web_memory_pair.h"
#include "road_user.h"
#include "x_pointer.h"
#include "support/cpp/desktop_program.h"
#include "support/cpp/screenshots.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::road;
using namespace std::chrono_literals;
using quibel::bench::Letter;
using Clock = std::chrono::steady_clock;

constexpr int kOpensPerBurst = 15;
constexpr std::chrono::seconds kQuietSpell{12};
constexpr auto kSampleEvery = 30s;

quibel::bench::Pace pace;
std::string label;
// Opens that took more than one click of the folder: they slow the pace, so a
// drive that falls behind says why.
int retried = 0;
std::FILE* samples_file = nullptr;

// One sample of the tree, after `opens` opens, printed and written down.
void sample(pid_t root, double minute, int opens) {
    std::map<std::string, long> parts;
    const double tree = quibel::bench::tree_pss_kib(root, &parts) / 1024.0;
    const double own = quibel::bench::tree_kib(root, quibel::bench::private_kib) / 1024.0;
    const double web = parts["WebKitWebProces"] / 1024.0, window = parts["the window's process"] / 1024.0;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fprintf(samples_file, "sample %.3f %d %.2f %.2f %.2f %.2f %.1f\n", minute, opens, tree, web, window, own, now);
    std::fflush(samples_file);
    std::printf("%-5s minute %5.1f  opens %5d  tree %7.1f MiB  web process %7.1f MiB  window %6.1f MiB  written %7.1f MiB"
                "  retried %d\n",
                label.c_str(), minute, opens, tree, web, window, own, retried);
    std::fflush(stdout);
}

// The web processes under the program; one that is gone, or has a new process
// id, died (the shell starts another).
class WebWatch {
public:
    explicit WebWatch(pid_t root) : root_(root), alive_(now()) {}
    void look(double minute, int opens) {
        const std::set<pid_t> seen = now();
        for (pid_t pid : alive_) {
            if (seen.count(pid)) continue;
            std::fprintf(samples_file, "died %.3f %d\n", minute, opens);
            std::fflush(samples_file);
            std::printf("%-5s minute %5.1f  opens %5d  the web process %d died\n", label.c_str(), minute, opens, pid);
        }
        alive_ = seen;
    }

private:
    std::set<pid_t> now() const {
        return quibel::testing::web_processes_of(root_);
    }
    pid_t root_;
    std::set<pid_t> alive_;
};

// A folder stop as the pointer reaches it: where its sidebar row and its message
// row are, and what the window shows once each was clicked.
struct Spot {
    int row_x, row_y, message_x, message_y;
    WindowBox list_box, subject_box, body_box;
    std::vector<std::uint32_t> listed, subject, body;
};

// The middle and the box of the first element matching `css` whose text holds `text`.
json place_of(const WebDriverSession& page, const std::string& css, const std::string& text) {
    return value_of(page, "(() => { const hit = [...document.querySelectorAll(" + js(css) +
                              ")].find((e) => e.textContent.includes(" + js(text) + ")); if (!hit) return null;"
                              " const b = hit.getBoundingClientRect(); return [Math.round(b.left + b.width / 2),"
                              " Math.round(b.top + b.height / 2), Math.floor(b.left), Math.floor(b.top),"
                              " Math.floor(b.width), Math.floor(b.height)]; })()");
}

WindowBox box_of(const json& place) { return {place[2], place[3], place[4], place[5]}; }

// The top of the message body, as far as the window shows it; short of the
// right edge, where a scroll bar comes and fades.
WindowBox body_top(const WebDriverSession& page) {
    const json place = place_of(page, ".reader-body", "");
    const int bottom = value_of(page, "window.innerHeight");
    if (!place.is_array()) return {};
    const WindowBox body = box_of(place);
    return {body.x, body.y, std::max(0, body.width - 24), std::max(0, std::min({body.height, 240, bottom - body.y}))};
}

// Where the stop's rows are; its message opened once through the driver, so that
// the row no longer shows as unread, and shown whole.
void place(const WebDriverSession& page, const Letter& letter, Spot& spot) {
    const FolderStop& stop = letter.stop;
    ASSERT_NO_FATAL_FAILURE(open_folder(page, stop, click_text_at));
    ASSERT_TRUE(shows(page, letter.shown)) << stop.subject << ": " << value_of(page, quibel::bench::kFrame + "?.body?.innerText ?? null");
    const json row = place_of(page, ".nav-row", stop.row);
    const json message = place_of(page, ".message-row", stop.subject);
    const json subject = place_of(page, ".reader-subject", stop.subject);
    ASSERT_TRUE(row.is_array() && message.is_array() && subject.is_array()) << stop.row;
    spot = {row[0], row[1], message[0], message[1], box_of(message), box_of(subject), body_top(page), {}, {}, {}};
    ASSERT_GT(spot.body_box.height, 0) << stop.subject;
}

// The pixels of `box` once two reads half a second apart agree, empty when they
// never do: on a busy machine the window may still be painting what the page
// already holds, and a picture taken then would never be seen again.
std::vector<std::uint32_t> settled_pixels(const ScreenPointer& pointer, const WindowBox& box) {
    std::vector<std::uint32_t> last = pointer.pixels(box);
    for (int read = 0; read < 20; ++read) {
        std::this_thread::sleep_for(500ms);
        std::vector<std::uint32_t> now = pointer.pixels(box);
        if (!now.empty() && now == last) return now;
        last = std::move(now);
    }
    return {};
}

// What the window shows once each row was clicked, taken as the loop will see
// it: the pointer on what was just clicked, coming from another folder.
void picture(const WebDriverSession& page, const ScreenPointer& pointer, const Letter& letter, Spot& spot) {
    const FolderStop& stop = letter.stop;
    pointer.click(spot.row_x, spot.row_y);
    ASSERT_TRUE(shows(page, "document.querySelector('.nav-row.is-active .nav-label')?.textContent === " + js(stop.row) +
                                " && !document.querySelector('.reader-subject')"))
        << stop.row;
    std::this_thread::sleep_for(1s);
    spot.listed = settled_pixels(pointer, spot.list_box);
    pointer.click(spot.message_x, spot.message_y);
    ASSERT_TRUE(shows(page, "document.querySelector('.reader-subject')?.textContent === " + js(stop.subject) + " && " +
                                letter.shown))
        << stop.subject;
    std::this_thread::sleep_for(1500ms);
    spot.subject = settled_pixels(pointer, spot.subject_box);
    spot.body = settled_pixels(pointer, spot.body_box);
    ASSERT_FALSE(spot.listed.empty() || spot.subject.empty() || spot.body.empty()) << stop.subject << ": never settled";
}

// Whether the window shows what was pictured. The same text is not always
// painted to the same pixel: the edges of a glyph or two may come out a shade
// apart. Another state differs in far more (a selected row in nearly all of its
// pixels, a message body not yet painted in its whole text).
bool looks_as_pictured(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& pictured) {
    constexpr std::size_t kGlyphEdges = 160;
    if (now.size() != pictured.size() || now.empty()) return false;
    std::size_t differ = 0;
    for (std::size_t at = 0; at < now.size(); ++at) differ += now[at] != pictured[at];
    return differ <= kGlyphEdges;
}

// How `now` differs from what was pictured in `box`, empty when it does not.
// Both are written to the temporary folder as PPM pictures, so a failed open of
// a run that cannot be repeated at will shows what changed.
std::string difference(const std::string& what, const WindowBox& box, const std::vector<std::uint32_t>& pictured,
                       const std::vector<std::uint32_t>& now) {
    if (now == pictured) return {};
    if (now.size() != pictured.size()) return what + ": the window could not be read";
    int differ = 0, left = box.width, top = box.height, right = -1, bottom = -1;
    for (std::size_t at = 0; at < now.size(); ++at) {
        if (now[at] == pictured[at]) continue;
        const int x = static_cast<int>(at) % box.width, y = static_cast<int>(at) / box.width;
        ++differ;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    const auto save = [&](const std::vector<std::uint32_t>& pixels, const std::string& name) {
        const auto path = std::filesystem::temp_directory_path() / ("web_memory-" + label + "-" + what + "-" + name + ".ppm");
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fprintf(file, "P6\n%d %d\n255\n", box.width, box.height);
            for (std::uint32_t pixel : pixels) {
                const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                              static_cast<unsigned char>(pixel)};
                std::fwrite(rgb, 1, 3, file);
            }
            std::fclose(file);
        }
        return path.string();
    };
    return what + ": " + std::to_string(differ) + " of " + std::to_string(now.size()) + " pixels differ, within (" +
           std::to_string(left) + "," + std::to_string(top) + ")-(" + std::to_string(right) + "," + std::to_string(bottom) +
           ") of its box at (" + std::to_string(box.x) + "," + std::to_string(box.y) + "); pictured " +
           save(pictured, "pictured") + ", now " + save(now, "now");
}

// Clicks the folder, then its message once the list shows it, and waits until
// the reader shows it. A click lost while the window redraws is repeated, from
// the `away` folder, so that each try comes from another folder as pictured.
// When it never shows, `why` says what the window showed instead at the first
// and the last try.
bool open_by_pointer(const ScreenPointer& pointer, const Spot& spot, const Spot& away, std::string& why) {
    using quibel::testing::wait_until;
    const auto looks = [&](const WindowBox& box, const std::vector<std::uint32_t>& pictured) {
        return looks_as_pictured(pointer.pixels(box), pictured);
    };
    const auto shown = [&] { return looks(spot.subject_box, spot.subject) && looks(spot.body_box, spot.body); };
    std::string first, last;
    int tries = 0;
    const bool opened = wait_until(
        [&] {
            if (tries++ > 0) {
                pointer.click(away.row_x, away.row_y);
                wait_until([&] { return looks(away.list_box, away.listed); }, 5s);
            }
            pointer.click(spot.row_x, spot.row_y);
            if (!wait_until([&] { return looks(spot.list_box, spot.listed); }, 5s)) {
                last = difference("list", spot.list_box, spot.listed, pointer.pixels(spot.list_box));
            } else {
                pointer.click(spot.message_x, spot.message_y);
                if (wait_until(shown, 5s)) return true;
                last = difference("subject", spot.subject_box, spot.subject, pointer.pixels(spot.subject_box)) + "; " +
                       difference("body", spot.body_box, spot.body, pointer.pixels(spot.body_box));
            }
            if (first.empty()) first = last;
            return false;
        },
        45s);
    if (tries > 1) ++retried;
    why = opened ? "" : std::to_string(tries) + " tries; the first: " + first + "; the last: " + last;
    return opened;
}

// The program's window once it is on screen, empty when none came.
std::string window_when_shown(pid_t program) {
    std::string window;
    quibel::testing::wait_until([&] { return !(window = window_of(program)).empty(); }, 60s);
    return window;
}

// The first start, under the driver: adds the account, learns where each
// letter's rows sit and how the window shows them, and finds the close button.
// It ends closed from the page, as a user ends it.
void learn_the_window(const std::string& program, const quibel::test_support::TempFolder& root, std::vector<Spot>& spots,
                      json& close) {
    const auto& letters = quibel::bench::letters();
    quibel::testing::DesktopRun setup(program, root / "data", root / "logs" / "setup");
    ASSERT_TRUE(setup.attached()) << setup.opening_answer().dump() << setup.program().err();
    const auto& page = setup.session();
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page, AccountForm{}));
    const ScreenPointer pointer(window_of(setup.program().pid()));
    ASSERT_TRUE(pointer.ok()) << "no X window or no XTest extension";
    spots.resize(letters.size());
    for (std::size_t n = 0; n < letters.size(); ++n) ASSERT_NO_FATAL_FAILURE(place(page, letters[n], spots[n]));
    for (std::size_t n = 0; n < letters.size(); ++n) ASSERT_NO_FATAL_FAILURE(picture(page, pointer, letters[n], spots[n]));
    close = place_of(page, "button.window-control-close", "");
    ASSERT_TRUE(close.is_array());
    ASSERT_EQ(setup.close_from_the_page(), 0) << setup.program().err();
}

// Whether the page of a plain start came up: a folder answers the pointer as it
// did in the first start.
bool comes_up(const ScreenPointer& pointer, const Spot& folder) {
    using quibel::testing::wait_until;
    return wait_until(
        [&] {
            pointer.click(folder.row_x, folder.row_y);
            return wait_until([&] { return looks_as_pictured(pointer.pixels(folder.list_box), folder.listed); }, 5s);
        },
        60s);
}

TEST(WebMemory, BriskFolderSwitchesWithQuietSpells) {
    quibel::bench::deliver_letters();
    quibel::test_support::TempFolder root;
    const char* other = std::getenv("QUIBEL_BENCH_PROGRAM");
    const std::string program = other && *other ? other : QUIBEL_PROGRAM;
    const auto& letters = quibel::bench::letters();
    std::vector<Spot> spots;
    json close;
    ASSERT_NO_FATAL_FAILURE(learn_the_window(program, root, spots, close));

    // The measured start, as a user starts the program.
    quibel::testing::ProgramRun run(program, root / "data", root / "logs" / "run");
    const std::string window = window_when_shown(run.pid());
    ASSERT_FALSE(window.empty()) << run.ending() << "\n" << run.err();
    const ScreenPointer pointer(window);
    ASSERT_TRUE(pointer.ok()) << "no X window or no XTest extension";
    // Coming up on the last letter's folder, the first open comes from another folder, as pictured.
    const Spot& away = spots.back();
    ASSERT_TRUE(comes_up(pointer, away)) << difference("list", away.list_box, away.listed, pointer.pixels(away.list_box));
    const auto start = Clock::now();
    const auto minute = [&] { return std::chrono::duration<double>(Clock::now() - start).count() / 60; };
    // The opens of a burst are spread so that bursts and spells together keep the pace.
    const std::chrono::duration<double> slot((60.0 * kOpensPerBurst / pace.opens_a_minute - kQuietSpell.count()) /
                                             kOpensPerBurst);
    int opens = 0;
    WebWatch web(run.pid());
    sample(run.pid(), 0, 0);
    auto sampled = start;
    while (minute() < pace.minutes) {
        for (int n = 0; n < kOpensPerBurst; ++n) {
            const auto slot_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(slot);
            const Letter& letter = letters[opens % letters.size()];
            std::string why;
            const bool opened = open_by_pointer(pointer, spots[opens % spots.size()],
                                                spots[(opens + spots.size() - 1) % spots.size()], why);
            web.look(minute(), opens);
            // What the window showed instead, since the run that ends here cannot be repeated at will.
            ASSERT_TRUE(opened) << letter.stop.subject << " (open " << opens << "); " << why << "; the window: "
                                << quibel::testing::save_window_picture(window,
                                                                        std::filesystem::temp_directory_path(),
                                                                        "web_memory-" + label + "-failed-open");
            ++opens;
            std::this_thread::sleep_until(slot_end);
        }
        ASSERT_TRUE(run.running()) << run.ending() << "\n" << run.err();
        std::this_thread::sleep_for(kQuietSpell);
        // Always at the end of a quiet spell, once the engine has had its idle time:
        // a sample in the middle of a burst would add the burst's passing garbage.
        if (Clock::now() - sampled >= kSampleEvery) {
            sampled = Clock::now();
            sample(run.pid(), minute(), opens);
        }
    }
    pointer.click(close[0], close[1]);
    EXPECT_EQ(run.wait_exit(), 0) << run.err();
}

}  // namespace

int main(int argc, char** argv) {
    pace = quibel::bench::pace_of(argc, argv);
    const char* samples = std::getenv("QUIBEL_BENCH_SAMPLES");
    if (!samples) return quibel::bench::run_side_by_side(argc, argv, QUIBEL_WITH_DESKTOP, pace);
    if (!std::getenv("DISPLAY")) {
        std::vector<char*> again = {const_cast<char*>(QUIBEL_WITH_DESKTOP), argv[0]};
        for (int i = 1; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execv(QUIBEL_WITH_DESKTOP, again.data());
        std::perror("with-desktop-and-mail");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    label = std::getenv("QUIBEL_BENCH_LABEL") ? std::getenv("QUIBEL_BENCH_LABEL") : "";
    samples_file = std::fopen(samples, "w");
    if (!samples_file) {
        std::perror(samples);
        return 2;
    }
    const int failed = RUN_ALL_TESTS();
    std::fclose(samples_file);
    return failed ? 2 : 0;
}
