// Memory of the real program in the real window through long brisk use: a
// folder switch with its message opened, again and again, and a 12 s quiet
// spell after every 15, at 47 opens a minute (fewer where the machine is
// slower), from a fresh profile against Dovecot. The PSS of the program's whole
// process tree is sampled at the end of a quiet spell every 30 s or a little
// more; the least-squares slope after minute 8 is printed in MiB a minute and
// MiB per 100 opens.
// Goal: at most 1 MiB a minute at 47 opens a minute, that is 100/47 MiB per
// 100 opens; exit code 1 above it, 2 when the drive itself failed.
// Usage: web_memory [minutes (20)] [first minute of the slope (8)] [opens a minute (47)]
// (a faster pace, for a quick look, is held to the same goal per 100 opens)
// The web view's automation adds the account and learns where each folder and
// message sits and how the window looks with it open; then its session ends:
// while one lasts, the web process keeps several times more of the message
// frames the page has shown (about 190 against 30 after ten minutes), memory a
// user's window never holds. The bursts are clicked through the X server as a
// mouse clicks, and each open waits until the window shows that message. Without a display it re-runs
// itself under tests/lib/with-desktop-and-mail.
// QUIBEL_BENCH_PROGRAM names another build of the program to drive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "road_folders.h"
#include "road_user.h"
#include "x_pointer.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::road;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kOpensPerBurst = 15;
constexpr std::chrono::seconds kQuietSpell{12};
constexpr double kOpensPerMinute = 47;
constexpr auto kSampleEvery = 30s;
// 1 MiB a minute at this pace.
constexpr double kGoalPerHundredOpens = 100.0 / kOpensPerMinute;

double minutes = 20;
double slope_from = 8;
double pace = kOpensPerMinute;

struct Sample {
    double minute;
    int opens;
    double tree_mib;
    double web_mib;
    double window_mib;
    double private_mib;
};

std::vector<Sample> samples;

// One sample of the tree, after `opens` opens.
void sample(pid_t root, double minute, int opens) {
    std::map<std::string, long> parts;
    const double tree = quibel::bench::tree_pss_kib(root, &parts) / 1024.0;
    const double own = quibel::bench::tree_kib(root, quibel::bench::private_kib) / 1024.0;
    samples.push_back({minute, opens, tree, parts["WebKitWebProces"] / 1024.0, parts["the window's process"] / 1024.0, own});
    std::printf("minute %5.1f  opens %5d  tree %7.1f MiB  web process %7.1f MiB  window %6.1f MiB  private %7.1f MiB\n",
                minute, opens, tree, samples.back().web_mib, samples.back().window_mib, own);
    std::fflush(stdout);
}

// A folder stop as the pointer reaches it: where its sidebar row and its message
// row are, and what the window shows once each was clicked.
struct Spot {
    int row_x, row_y, message_x, message_y;
    WindowBox list_box, subject_box;
    std::vector<std::uint32_t> listed, opened;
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

// Where the stop's rows are; its message opened once through the driver, so that
// the row no longer shows as unread.
void place(const WebDriverSession& page, const FolderStop& stop, Spot& spot) {
    ASSERT_NO_FATAL_FAILURE(open_folder(page, stop, click_text_at));
    const json row = place_of(page, ".nav-row", stop.row);
    const json message = place_of(page, ".message-row", stop.subject);
    const json subject = place_of(page, ".reader-subject", stop.subject);
    ASSERT_TRUE(row.is_array() && message.is_array() && subject.is_array()) << stop.row;
    spot = {row[0], row[1], message[0], message[1], box_of(message), box_of(subject), {}, {}};
}

// What the window shows once each row was clicked, taken as the loop will see
// it: the pointer on what was just clicked, coming from another folder.
void picture(const WebDriverSession& page, const ScreenPointer& pointer, const FolderStop& stop, Spot& spot) {
    pointer.click(spot.row_x, spot.row_y);
    ASSERT_TRUE(shows(page, "document.querySelector('.nav-row.is-active .nav-label')?.textContent === " + js(stop.row) +
                                " && !document.querySelector('.reader-subject')"))
        << stop.row;
    std::this_thread::sleep_for(1s);
    spot.listed = pointer.pixels(spot.list_box);
    pointer.click(spot.message_x, spot.message_y);
    ASSERT_TRUE(shows(page, "document.querySelector('.reader-subject')?.textContent === " + js(stop.subject))) << stop.row;
    std::this_thread::sleep_for(1s);
    spot.opened = pointer.pixels(spot.subject_box);
    ASSERT_FALSE(spot.listed.empty() || spot.opened.empty()) << stop.row;
}

// Clicks the folder, then its message once the list shows it, and waits until
// the reader shows it. A click lost while the window redraws is repeated.
bool open_by_pointer(const ScreenPointer& pointer, const Spot& spot) {
    using quibel::testing::wait_until;
    return wait_until(
        [&] {
            pointer.click(spot.row_x, spot.row_y);
            if (!wait_until([&] { return pointer.pixels(spot.list_box) == spot.listed; }, 5s)) return false;
            pointer.click(spot.message_x, spot.message_y);
            return wait_until([&] { return pointer.pixels(spot.subject_box) == spot.opened; }, 5s);
        },
        45s);
}

// The least-squares slope of y over x.
double slope(const std::vector<std::pair<double, double>>& points) {
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) mx += x, my += y;
    mx /= points.size();
    my /= points.size();
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
    return sxx > 0 ? sxy / sxx : 0;
}

TEST(WebMemory, BriskFolderSwitchesWithQuietSpells) {
    deliver_folder_stops();
    quibel::test_support::TempFolder root;
    const char* other = std::getenv("QUIBEL_BENCH_PROGRAM");
    quibel::testing::DesktopRun run(other && *other ? other : QUIBEL_PROGRAM, root / "data", root / "logs");
    ASSERT_TRUE(run.attached()) << run.opening_answer().dump() << run.program().err();
    const auto& page = run.session();
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page, AccountForm{}));

    const auto& stops = folder_stops();
    const ScreenPointer pointer(window_of(run.program().pid()));
    ASSERT_TRUE(pointer.ok()) << "no X window or no XTest extension";
    std::vector<Spot> spots(stops.size());
    for (std::size_t n = 0; n < stops.size(); ++n) ASSERT_NO_FATAL_FAILURE(place(page, stops[n], spots[n]));
    for (std::size_t n = 0; n < stops.size(); ++n) ASSERT_NO_FATAL_FAILURE(picture(page, pointer, stops[n], spots[n]));
    const json close = place_of(page, "button.window-control-close", "");
    ASSERT_TRUE(close.is_array());
    run.detach();

    const auto start = Clock::now();
    const auto minute = [&] { return std::chrono::duration<double>(Clock::now() - start).count() / 60; };
    // The opens of a burst are spread so that bursts and spells together keep the pace.
    const std::chrono::duration<double> slot((60.0 * kOpensPerBurst / pace - kQuietSpell.count()) / kOpensPerBurst);
    int opens = 0;
    sample(run.program().pid(), 0, 0);
    auto sampled = start;
    while (minute() < minutes) {
        for (int n = 0; n < kOpensPerBurst; ++n) {
            const auto slot_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(slot);
            ASSERT_TRUE(open_by_pointer(pointer, spots[opens % spots.size()])) << stops[opens % stops.size()].row;
            ++opens;
            std::this_thread::sleep_until(slot_end);
        }
        ASSERT_TRUE(run.program().running()) << run.program().ending() << "\n" << run.program().err();
        std::this_thread::sleep_for(kQuietSpell);
        // Always at the end of a quiet spell, once the engine has had its idle time:
        // a sample in the middle of a burst would add the burst's passing garbage.
        if (Clock::now() - sampled >= kSampleEvery) {
            sampled = Clock::now();
            sample(run.program().pid(), minute(), opens);
        }
    }
    pointer.click(close[0], close[1]);
    EXPECT_EQ(run.wait_for_the_close(), 0) << run.program().err();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::vector<char*> again = {const_cast<char*>(QUIBEL_WITH_DESKTOP), argv[0]};
        for (int i = 1; i < argc; ++i) again.push_back(argv[i]);
        again.push_back(nullptr);
        execv(QUIBEL_WITH_DESKTOP, again.data());
        std::perror("with-desktop-and-mail");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) minutes = std::atof(argv[1]);
    if (argc > 2) slope_from = std::atof(argv[2]);
    if (argc > 3) pace = std::atof(argv[3]);
    if (RUN_ALL_TESTS() != 0) return 2;

    std::vector<std::pair<double, double>> by_minute, by_opens, web_by_minute, private_by_opens;
    for (const Sample& sample : samples) {
        if (sample.minute < slope_from) continue;
        by_minute.emplace_back(sample.minute, sample.tree_mib);
        by_opens.emplace_back(sample.opens, sample.tree_mib);
        web_by_minute.emplace_back(sample.minute, sample.web_mib);
        private_by_opens.emplace_back(sample.opens, sample.private_mib);
    }
    if (by_minute.size() < 3) {
        std::fprintf(stderr, "only %zu samples after minute %.0f\n", by_minute.size(), slope_from);
        return 2;
    }
    const Sample& last = samples.back();
    const double per_hundred = slope(by_opens) * 100;
    std::printf("%d opens in %.1f minutes (%.1f a minute)\n", last.opens, last.minute, last.opens / last.minute);
    std::printf("PSS slope after minute %.0f: whole tree %.2f MiB a minute (web process %.2f), %.2f MiB per 100 opens\n",
                slope_from, slope(by_minute), slope(web_by_minute), per_hundred);
    // PSS moves when other programs start or stop mapping the same libraries; this does not.
    std::printf("private memory of the tree (no shared pages): %.2f MiB per 100 opens\n", slope(private_by_opens) * 100);
    std::printf("goal: at most %.2f MiB per 100 opens (1 MiB a minute at 47 opens a minute)\n", kGoalPerHundredOpens);
    return per_hundred <= kGoalPerHundredOpens ? 0 : 1;
}
