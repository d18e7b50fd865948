// The page's web process as it ends under a user's window: killed, crashed,
// and crashing again and again. The window loads the page again from the cache
// and says so; a crash loop ends in a plain sentence and a way to quit. Also
// how the program chose to paint on this display, which has no GPU.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "x_pointer.h"
#include "x_window.h"
#include "support/cpp/process_tree.h"
#include "support/cpp/screenshots.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::program_fixture;
using quibel::test_support::TempFolder;
using quibel::test_support::write_file;
using quibel::testing::ProgramRun;
using quibel::testing::web_environment_of;
using quibel::testing::proc_file;
using quibel::testing::web_processes_of;
using quibel::road::command_output;
using quibel::road::window_of;

// The one web process of the program, once there is exactly one that is not `old`.
pid_t new_web_process(pid_t program, pid_t old = 0) {
    pid_t found = 0;
    wait_until(
        [&] {
            const auto pids = web_processes_of(program);
            found = pids.size() == 1 && *pids.begin() != old ? *pids.begin() : 0;
            return found != 0;
        },
        30s);
    return found;
}

// Ends the process with the signal. The engine's own SIGSEGV handler takes the
// first one that comes from outside (it only acts on faults in its own code) and
// puts the default action back, so that one may need sending again. Whether it ended.
bool end_with(pid_t pid, int signal) {
    const auto ended = [&] {
        const std::string stat = proc_file(pid, "stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    };
    for (int sent = 0; sent < 5; ++sent) {
        if (::kill(pid, signal) != 0) return false;
        if (wait_until(ended, 2s)) return true;
    }
    return false;
}

// Whether the window shows more than its background: text and pictures bring
// many shades, an empty view one.
bool shows_a_page(const std::string& window) {
    const quibel::road::ScreenPointer screen(window);
    return wait_until(
        [&] {
            const auto pixels = screen.pixels({0, 0, 1040, 680});
            return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() > 64;
        },
        30s);
}

constexpr const char* kToast =
    "[...document.querySelectorAll('.toast')].map((t) => t.textContent).join(' | ')";

class PageProcessTest : public ::testing::Test {
protected:
    fs::path app_folder() const { return root_ / "data" / "app.quibel.mail"; }
    fs::path logs(const std::string& name) const { return root_ / "logs" / name; }
    fs::path pictures() const { return fs::path(QUIBEL_TEST_ARTIFACTS) / "page-process"; }

    TempFolder root_;
};

// On this display the only OpenGL is Mesa's rasterizer, so the program has the
// engine paint on the CPU; a user who set the engine's variable keeps it.
TEST_F(PageProcessTest, WithoutAGpuThePageIsPaintedOnTheCpuUnlessTheUserSaidOtherwise) {
    for (const char* users_own : {static_cast<const char*>(nullptr), "0"}) {
        if (users_own) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", users_own, 1);
        ProgramRun run(QUIBEL_PROGRAM, root_ / "data", logs(users_own ? "users-own" : "chosen"));
        EXPECT_EQ(web_environment_of(run.pid(), "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), users_own ? users_own : "1")
            << run.err();
        ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    }
}

// The cache as an earlier start left it, put in while no program holds it.
void seed_cache(const fs::path& data_home, const fs::path& database) {
    // The command driver makes the cache on the same profile and ends.
    const std::string make = "XDG_DATA_HOME='" + data_home.string() + "' '" QUIBEL_CMD "' </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    run_sql(database,
            "INSERT INTO folders (account_id, path, name, kind, delimiter, unread, total, uid_validity, updated_at) "
            "VALUES ('" + std::string(kAccountId) + "', 'INBOX', 'Inbox', 'inbox', '/', 1, 1, 7, 1700000000000);"
            "INSERT INTO messages (account_id, folder, uid, subject, from_name, from_email, date, internal_date) "
            "VALUES ('" + kAccountId + "', 'INBOX', 42, 'Waiting in the cache', 'Grace', "
            "'grace@example.test', 1700000000000, 1700000000000);");
}

TEST_F(PageProcessTest, AKilledOrCrashedPageComesBackFromTheCacheAndSaysSo) {
    fs::create_directories(app_folder());
    write_file(app_folder() / "settings.json", settings_document("dark", "comfortable", "#df6155", true));
    // The server is a closed port, so the message can only ever come from the cache.
    seed_cache(root_ / "data", app_folder() / "mail.db");
    DesktopRun run(root_ / "data", logs("run"));
    ASSERT_TRUE(run.attached()) << run.opening_answer().dump() << run.program().err();
    json page = run.page_when([](const json& state) { return !state["subjects"].empty(); });
    ASSERT_EQ(page["subjects"], json::array({"Waiting in the cache"})) << page.dump();

    struct Death {
        int signal;
        bool composing;
        const char* note;
    };
    const Death deaths[] = {
        {SIGKILL, false, "It stopped unexpectedly. Your mail is as it was."},
        {SIGSEGV, true, "It stopped unexpectedly. The message you were writing could not be kept."},
    };
    pid_t web = new_web_process(run.program().pid());
    for (const Death& death : deaths) {
        SCOPED_TRACE(strsignal(death.signal));
        // The dying page shows a list of its own making: only a page loaded afresh from the cache shows the message.
        ASSERT_TRUE(run.session().type("#message-search", "nothing is called this"));
        page = run.page_when([](const json& state) { return state["subjects"].empty(); });
        ASSERT_EQ(page["subjects"], json::array()) << page.dump();
        if (death.composing) {
            ASSERT_TRUE(run.session().click(".compose-button"));
            ASSERT_TRUE(wait_until([&] { return run.session().run("return !!document.querySelector('.compose-editor');") == true; }, 15s));
        }
        ASSERT_NE(web, 0);
        ASSERT_TRUE(end_with(web, death.signal));
        web = new_web_process(run.program().pid(), web);
        ASSERT_NE(web, 0) << "no new web process; " << run.program().err();
        ASSERT_TRUE(run.reattach()) << run.opening_answer().dump();
        page = run.page_when([](const json& state) { return !state["subjects"].empty(); });
        EXPECT_EQ(page["folders"], json::array({"Inbox", "Starred"})) << page.dump();
        EXPECT_EQ(page["subjects"], json::array({"Waiting in the cache"})) << page.dump();
        EXPECT_EQ(page["accountName"], "Ada Quill");
        EXPECT_EQ(run.session().run("return document.getElementById('message-search').value;"), "");
        json toast;
        EXPECT_TRUE(wait_until([&] { return (toast = run.session().run(std::string("return ") + kToast + ";")).is_string() &&
                                            toast.get<std::string>().find(death.note) != std::string::npos; }, 10s))
            << toast.dump();
        EXPECT_EQ(toast.is_string() ? toast.get<std::string>().find("The view was restarted") : 1u, 0u) << toast.dump();
        EXPECT_EQ(run.session().run("return location.search;"), "") << "a reload would say it again";
        EXPECT_EQ(run.session().run("return !!document.querySelector('.compose-editor');"), false);
        EXPECT_TRUE(shows_a_page(window_of(run.program().pid()))) << "the window stays empty";
    }
    quibel::testing::save_window_picture(window_of(run.program().pid()), pictures(), "restarted");
    EXPECT_TRUE(run.program().running());
    EXPECT_EQ(run.close_from_the_page(), 0) << run.program().err();
}

TEST_F(PageProcessTest, APageThatKeepsDyingEndsInASentenceAndAWayToQuit) {
    DesktopRun desktop(root_ / "data", logs("loop"));
    ProgramRun& run = desktop.program();
    pid_t web = new_web_process(run.pid());
    for (int death = 1; death <= 3; ++death) {
        ASSERT_NE(web, 0) << "death " << death << ": " << run.err();
        // Each death comes once the page is up, as a crash in use does.
        ASSERT_TRUE(desktop.attached()) << desktop.opening_answer().dump();
        ASSERT_TRUE(settled_phase(desktop.page_when(settled_phase))) << "death " << death;
        ASSERT_EQ(::kill(web, SIGKILL), 0);
        if (death < 3) {
            web = new_web_process(run.pid(), web);
            desktop.reattach();
        }
    }
    desktop.detach();
    ASSERT_TRUE(wait_until([&] { return run.err().find("is not started again") != std::string::npos; }, 20s)) << run.err();
    // No loop: no page process comes back while the sentence shows.
    std::this_thread::sleep_for(5s);
    EXPECT_TRUE(web_processes_of(run.pid()).empty());
    ASSERT_TRUE(run.running());

    const std::string window = window_of(run.pid());
    ASSERT_FALSE(window.empty());
    quibel::testing::save_window_picture(window, pictures(), "stopped");
    // The Quit button holds the focus, as the keyboard user finds it.
    command_output("xdotool windowactivate --sync " + window + " >/dev/null 2>&1; xdotool key --clearmodifiers Return");
    EXPECT_EQ(desktop.wait_for_the_close(), 0) << run.err();
}

}  // namespace
