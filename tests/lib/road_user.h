// What a user does in the real window, for the road tests: waits for what the
// page shows, clicks things by their text, fills the account wizard, answers
// the native file dialogs through the X server, and a stand-in for the
// desktop's web browser that writes down every address it is asked to open.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "road_mail.h"
#include "x_window.h"
#include "support/cpp/webdriver_client.h"
#include "support/temp_folder.h"

namespace quibel::road {

using nlohmann::json;
using testing::WebDriverSession;
using testing::wait_until;

// Page code is written as a JavaScript expression; these read it through the driver.
inline json value_of(const WebDriverSession& page, const std::string& expression) {
    return page.run("return (" + expression + ");");
}

// Waits until the expression is true in the page; says whether it became so.
inline bool shows(const WebDriverSession& page, const std::string& expression,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_until([&] { return value_of(page, "!!(" + expression + ")") == true; }, limit);
}

inline std::string js(const std::string& text) { return json(text).dump(); }

// Clicks, as the user would, the first element matching `css` whose text holds `text`.
inline bool click_text(const WebDriverSession& page, const std::string& css, const std::string& text) {
    const std::string pick =
        "(() => { document.querySelectorAll('[data-road-pick]').forEach((e) => e.removeAttribute('data-road-pick'));"
        " const hit = [...document.querySelectorAll(" + js(css) + ")].find((e) => e.textContent.includes(" + js(text) +
        ")); if (!hit) return false; hit.setAttribute('data-road-pick', ''); return true; })()";
    return wait_until([&] { return value_of(page, pick) == true; }, std::chrono::seconds(20)) &&
           page.click("[data-road-pick]");
}

// The same click at the middle of that element, by its place in the window, so
// that the driver hands out no handle to it. The driver keeps each element it
// has handed out in a table for as long as the page lives, and with it whatever
// part of the page the element was later cut from: memory a user's window never
// holds, which a long run must not count.
inline bool click_text_at(const WebDriverSession& page, const std::string& css, const std::string& text) {
    const std::string point =
        "(() => { const hit = [...document.querySelectorAll(" + js(css) + ")].find((e) => e.textContent.includes(" +
        js(text) + ")); if (!hit) return null; hit.scrollIntoView({ block: 'nearest' }); const box = hit.getBoundingClientRect();"
        " return box.width > 0 && box.height > 0 ? [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)] : null; })()";
    json at;
    if (!wait_until([&] { return (at = value_of(page, point)).is_array(); }, std::chrono::seconds(20))) return false;
    page.click_at(at[0], at[1]);
    return true;
}

using ClickText = bool (*)(const WebDriverSession&, const std::string&, const std::string&);

inline std::string subjects_script() {
    return "[...document.querySelectorAll('.message-row .message-subject')].map((e) => e.textContent)";
}

// Opens the row of the list with this subject and waits for the reader to show it.
// A click that lands while the list redraws (after a move, a refresh) is lost, so it is repeated.
inline bool open_message(const WebDriverSession& page, const std::string& subject, ClickText click = click_text) {
    return wait_until(
        [&] {
            return click(page, ".message-row", subject) &&
                   shows(page, "document.querySelector('.reader-subject')?.textContent === " + js(subject),
                         std::chrono::seconds(5));
        },
        std::chrono::seconds(45));
}

// Clicks the attachment row of that name until its save has begun (the row waits,
// disabled, for the dialog). A click that lands while the letter above still
// settles, its frame growing as its parts lay out, meets whatever moved under
// the pointer, as a user's would, and is repeated.
inline bool start_saving(const WebDriverSession& page, const std::string& name) {
    const std::string saving = "[...document.querySelectorAll('.attachment-row')].some((e) => e.disabled && e.textContent.includes(" +
                               js(name) + "))";
    return wait_until(
        [&] { return click_text(page, ".attachment-row", name) && shows(page, saving, std::chrono::seconds(5)); },
        std::chrono::seconds(45));
}

inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The X window id of the visible native dialog with this title, empty when none came.
inline std::string dialog_window(const std::string& title, int seconds = 30) {
    std::string id = command_output("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible --name " +
                                    shell_quote("^" + title + "$") + " 2>/dev/null | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Answers the GTK file dialog titled `title` with `path`, typed as a user types a
// path into it, and waits until the dialog has gone. The chooser may still be
// reading its folder and ignore the first Return, so the answer is repeated.
inline bool answer_file_dialog(const std::string& title, const fs::path& path) {
    const std::string id = dialog_window(title);
    if (id.empty()) {
        ADD_FAILURE() << "no dialog \"" << title << "\"; visible windows: "
                      << command_output("for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do "
                                        "xdotool getwindowname $w; done");
        return false;
    }
    return wait_until(
        [&] {
            const std::string keys = "xdotool windowactivate --sync " + id + " >/dev/null 2>&1; xdotool key --clearmodifiers ctrl+l ctrl+a"
                                     " && xdotool type --delay 10 " + shell_quote(path.string()) +
                                     " && sleep 0.3 && xdotool key --clearmodifiers Return";
            std::system(keys.c_str());
            return wait_until([&] { return dialog_window(title, 1).empty(); }, std::chrono::seconds(3));
        },
        std::chrono::seconds(40));
}

// The test account of Dovecot and the SMTP server, as the user types it.
struct AccountForm {
    std::string name = "Quibel Tester";
    std::string email = "quibel@example.com";
    std::string user = env("QUIBEL_TEST_IMAP_USER");
    std::string password = env("QUIBEL_TEST_IMAP_PASSWORD");
    int imap_port = std::atoi(env("QUIBEL_TEST_IMAP_PORT_TLS").c_str());
    int smtp_port = std::atoi(env("QUIBEL_TEST_SMTP_PORT_TLS").c_str());
};

inline void replace_text(const WebDriverSession& page, const std::string& css, const std::string& text) {
    // Focused first, as a user's click does: some fields stay read-only until then.
    ASSERT_TRUE(page.click(css)) << css;
    ASSERT_TRUE(page.clear(css)) << css;
    ASSERT_TRUE(page.type(css, text)) << css;
}

// The wizard's first step, up to the server details.
inline void fill_the_account_step(const WebDriverSession& page, const AccountForm& form) {
    ASSERT_TRUE(shows(page, "document.querySelector('.setup-main h2')?.textContent === 'Connect your inbox.'"))
        << value_of(page, "document.body.innerText");
    replace_text(page, "input[placeholder='Elin Sorvat']", form.name);
    replace_text(page, "input[placeholder='you@example.com']", form.email);
    replace_text(page, "input[type='password']", form.password);
    ASSERT_TRUE(page.click(".setup-form-step button[type='submit']"));
    ASSERT_TRUE(shows(page, "document.querySelector('.setup-main h2')?.textContent === 'Check the server details.'"));
}

// The server details, through both connection tests, up to "Connect account".
inline void fill_the_server_step(const WebDriverSession& page, const AccountForm& form) {
    for (const auto& [side, port] : {std::pair{std::string("Incoming mail"), form.imap_port},
                                     std::pair{std::string("Outgoing mail"), form.smtp_port}}) {
        replace_text(page, "input[aria-label='" + side + " server']", "localhost");
        replace_text(page, "input[aria-label='" + side + " port']", std::to_string(port));
        replace_text(page, "input[aria-label='" + side + " username']", form.user);
    }
    ASSERT_TRUE(click_text(page, ".server-tools button", "Test both connections"));
    ASSERT_TRUE(shows(page, "document.querySelectorAll('.test-status.ok').length === 2"))
        << value_of(page, "[...document.querySelectorAll('.test-status')].map((e) => e.textContent)")
        << value_of(page, "[...document.querySelectorAll('input')].map((e) => e.value)");
}

// From the first-start screen through both connection tests, up to "Connect account".
inline void fill_the_wizard(const WebDriverSession& page, const AccountForm& form) {
    ASSERT_NO_FATAL_FAILURE(fill_the_account_step(page, form));
    ASSERT_NO_FATAL_FAILURE(fill_the_server_step(page, form));
}

// From the first-start screen through both connection tests to the inbox.
inline void add_account_through_the_wizard(const WebDriverSession& page, const AccountForm& form) {
    ASSERT_NO_FATAL_FAILURE(fill_the_wizard(page, form));
    ASSERT_TRUE(click_text(page, ".setup-form-step button[type='submit']", "Connect account"));
    ASSERT_TRUE(shows(page, "document.querySelector('.app.ready .message-row')"))
        << value_of(page, "document.body.innerText");
}

// A desktop entry that takes web and mail links and writes each address it is
// given as one line of `log`; made the default for those schemes through the
// XDG folders of this process, which the program inherits.
inline void install_link_recorder(const fs::path& root, const fs::path& log) {
    const fs::path apps = root / "share" / "applications";
    fs::create_directories(apps);
    fs::create_directories(root / "config");
    const fs::path recorder = root / "record-link";
    test_support::write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quote(log.string()) + "\n");
    fs::permissions(recorder, fs::perms::owner_all);
    test_support::write_file(apps / "road-browser.desktop",
                             "[Desktop Entry]\nType=Application\nName=Road browser\nExec=" + recorder.string() +
                                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                                 "NoDisplay=true\n");
    test_support::write_file(root / "config" / "mimeapps.list",
                             "[Default Applications]\nx-scheme-handler/http=road-browser.desktop\n"
                             "x-scheme-handler/https=road-browser.desktop\nx-scheme-handler/mailto=road-browser.desktop\n");
    ::setenv("XDG_DATA_DIRS", ((root / "share").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
}

// The lines written so far to a log file of one entry a line.
inline std::vector<std::string> lines_of(const fs::path& log) {
    std::vector<std::string> lines;
    const std::string text = test_support::read_file(log);
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace quibel::road
