// The per-start key, the link opener's allow-list and what the web view may load.
#include <gtest/gtest.h>

#include <set>

#include "platform/shell/bridge_key.h"
#include "platform/shell/navigation.h"
#include "platform/shell/services.h"
#include "support/cpp/user_locales.h"

namespace quibel::shell {
namespace {

// Eight input bytes become ten characters, five for each four-byte group.
TEST(BridgeKey, Z85MatchesTheReferenceVector) {
    const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

// Eight calls must give eight distinct keys of twenty characters; any repeat would leave fewer
// than eight in the set.
TEST(BridgeKey, EveryStartGetsAFreshTwentyCharacterKey) {
    std::set<std::string> keys;
    for (int i = 0; i < 8; ++i) {
        auto key = generate_bridge_key();
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(key->size(), 20u);
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 8u);
}

// Schemes match without regard to case, and only http, https, mailto and tel pass. The scheme must
// match exactly, so "httpsx" fails. A space anywhere in the address, or an empty string, is
// refused.
TEST(Opener, OnlyWebMailAndPhoneLinks) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.test/a?b=c", true}, {"http://example.test", true}, {"HTTPS://EXAMPLE.TEST", true},
        {"mailto:someone@example.test", true}, {"MailTo:someone@example.test", true}, {"tel:+15550100", true},
        {"file:///etc/passwd", false}, {"FILE:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"ftp://example.test", false}, {"quibel://app/", false}, {"data:text/html,hi", false},
        {"httpsx://example.test", false}, {"no scheme here", false}, {"", false},
        {"https://exa mple.test", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

// With the second argument true, our page loads only at host exactly "app", along with
// about:srcdoc, about:blank, data: and blob:. Look-alike hosts, the ipc host, web pages, other
// about pages, files and the empty string are refused.
TEST(Navigation, FramesLoadOnlyOurPageAndInlineDocuments) {
    struct Case {
        const char* uri;
        bool loads;
    } cases[] = {
        {"quibel://app/", true}, {"quibel://app", true}, {"quibel://app/index.html", true}, {"about:srcdoc", true},
        {"about:blank", true}, {"data:text/html,x", true}, {"blob:quibel://app/1", true},
        {"quibel://apps/", false}, {"quibel://app.evil/", false}, {"quibel://ipc/x", false},
        {"https://example.test/", false}, {"about:config", false}, {"file:///etc/passwd", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_navigation(c.uri, true), c.loads) << c.uri;
}

// Once the top frame holds our page, a frame that follows a relative link gets nothing of ours.
TEST(Navigation, OurPageLoadsOnlyWhereItMay) {
    for (const char* ours : {"quibel://app/", "quibel://app/relative.html", "quibel://app/?q=x", "quibel://app"}) {
        EXPECT_FALSE(allowed_navigation(ours, false)) << ours;
    }
    EXPECT_TRUE(allowed_navigation("about:srcdoc", false));
}

// A click repeats when it has the same address as the previous one and falls within kWindow of it.
// The window runs from the latest click: 1.5 s is 0.25 s after the click at 1.25 s, though 0.5 s
// after the first. At 2.7 s, a.test is new because b.test came in between.
TEST(Navigation, FurtherClicksOfADoubleClickAreOneActivation) {
    constexpr gint64 kWindow = 400'000;
    LastOpen last;
    struct Step {
        const char* uri;
        gint64 at_us;
        bool repeats;
    } steps[] = {
        {"https://a.test/", 1'000'000, false},  // the first click opens
        {"https://a.test/", 1'250'000, true},   // its second click
        {"https://a.test/", 1'500'000, true},   // a third, within the time of the second
        {"https://a.test/", 2'500'000, false},  // later: a new activation
        {"https://b.test/", 2'600'000, false},  // another link at once
        {"https://a.test/", 2'700'000, false},  // back to the first: the last link was another
    };
    for (const auto& step : steps) EXPECT_EQ(repeats_activation(last, step.uri, step.at_us, kWindow), step.repeats) << step.at_us;
}

// Unlike opener_allows, tel links are not opened here. in_each_locale repeats the checks under
// each user locale, so the case-insensitive scheme matches, such as "MAILTO" and "FILE", must not
// change with the locale.
TEST(Navigation, OnlyClickedWebAndMailLinksGoOutside) {
    struct Case {
        const char* uri;
        bool opens;
    } cases[] = {
        {"https://example.test/a", true}, {"HTTP://example.test", true}, {"mailto:ada@example.test", true},
        {"tel:+15550100", false}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"about:blank", false}, {"quibel://app/", false}, {"httpsx://example.test", false}, {"no scheme", false},
        {"MAILTO:ada@example.test", true}, {"FILE:///etc/passwd", false},
    };
    quibel::testing::in_each_locale([&] {
        for (const auto& c : cases) EXPECT_EQ(opens_outside(c.uri), c.opens) << c.uri;
    });
}

}  // namespace
}  // namespace quibel::shell
