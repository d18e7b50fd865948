// Runs checks in users' locales as well as in the tests' own. The wrappers fix
// C.UTF-8, but the program runs in the user's locale once GTK has started:
// with a decimal comma (de_DE) or a Turkish 'I' that std::tolower keeps
// (tr_TR). The locales are built for the tests into QUIBEL_TEST_LOCALES.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

namespace quibel::testing {

inline constexpr const char* kUserLocales[] = {"de_DE.UTF-8", "tr_TR.UTF-8"};

// The variables that put a child process in a user locale.
inline void enter_user_locale_in_child(const char* name) {
    setenv("LOCPATH", QUIBEL_TEST_LOCALES, 1);
    setenv("LANG", name, 1);
    setenv("LC_ALL", name, 1);
}

// Runs `check` in this process's locale, then in each user locale.
inline void in_each_locale(const std::function<void()>& check) {
    check();
    const std::string before = std::setlocale(LC_ALL, nullptr);
    setenv("LOCPATH", QUIBEL_TEST_LOCALES, 1);
    for (const char* name : kUserLocales) {
        SCOPED_TRACE(name);
        if (!std::setlocale(LC_ALL, name)) {
            ADD_FAILURE() << name << " is not built in " << QUIBEL_TEST_LOCALES;
            continue;
        }
        check();
    }
    std::setlocale(LC_ALL, before.c_str());
    unsetenv("LOCPATH");
}

}  // namespace quibel::testing
