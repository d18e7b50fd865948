// Decodes the argument records of two typical calls (a small settings change
// and a message with 40 MB of Base64 attachments) through the frame, and
// compares each with nlohmann's parse of the same text in the same run: the
// ratio says what the strict reader with positions costs. Goal: within 2x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/support/frame.h"

namespace bench {

struct Attachment {
    std::string name;
    std::string data;
};

struct SendLike {
    std::string account_id;
    std::string subject;
    std::vector<Attachment> attachments;
};

struct SettingsChange {
    quibel::Settings settings;
};

}  // namespace bench

template <>
struct quibel::json::RecordFields<bench::Attachment> {
    static constexpr std::string_view name = "Attachment";
    static constexpr auto fields = std::tuple{field("name", &bench::Attachment::name),
                                              field("data", &bench::Attachment::data)};
};
template <>
struct quibel::json::RecordFields<bench::SendLike> {
    static constexpr std::string_view name = "SendLike";
    static constexpr auto fields = std::tuple{field("accountId", &bench::SendLike::account_id),
                                              field("subject", &bench::SendLike::subject),
                                              field("attachments", &bench::SendLike::attachments)};
};
template <>
struct quibel::json::RecordFields<bench::SettingsChange> {
    static constexpr std::string_view name = "SettingsChange";
    static constexpr auto fields = std::tuple{field("settings", &bench::SettingsChange::settings)};
};

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fastest round rather than the mean, since the fastest run is the one least disturbed
// by other work on the machine. With zero rounds it returns 1e300.
double best_ms(int rounds, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

template <class Record>
void compare(const char* label, const std::string& body, int rounds) {
    // The body is turned into a CallBody once, before timing, so that conversion is not counted in
    // either measurement.
    const quibel::shell::CallBody call_body = body;
    // Every result is added to `sink`, and `sink % 2` is printed, so the timed work has an effect
    // that cannot be dropped.
    std::size_t sink = 0;
    const double ours = best_ms(rounds, [&] {
        // Decodes the "payload" member as `Record`. A failed decode aborts the run, so an early
        // error cannot pass for a fast decode.
        auto record = quibel::commands::decode_argument<Record>("bench", "payload", call_body);
        if (!record) std::abort();
        sink += sizeof(*record);
    });
    // The baseline parses the whole text, outer object included, into a generic document without
    // mapping it to any record.
    const double baseline = best_ms(rounds, [&] { sink += nlohmann::json::parse(body).size(); });
    // A ratio above 1 means the frame is slower than nlohmann; the goal is at most 2.
    std::printf("%-24s ours %9.3f ms  nlohmann parse %9.3f ms  ratio %.2f  (%zu)\n", label, ours,
                baseline, ours / baseline, sink % 2);
}

}  // namespace

int main() {
    compare<bench::SettingsChange>(
        "settings change",
        R"({"payload":{"settings":{"theme":"dark","accent":"#df6155","density":"compact",)"
        R"("markReadOnOpen":true,"autoRefreshMinutes":5,"lastAccountId":"a","lastFolder":"INBOX"}}})",
        2000);

    std::string send = R"({"payload":{"accountId":"a","subject":"Photos","attachments":[)";
    // Builds four attachments, with a comma before every one but the first. Each holds 10,000,000
    // 'Q' characters, which gives the 40 MB.
    for (int i = 0; i < 4; ++i) {
        if (i) send += ",";
        send += R"({"name":"photo)" + std::to_string(i) + R"(.jpg","data":")" +
                std::string(10'000'000, 'Q') + "\"}";
    }
    send += "]}}";
    // Only 5 rounds here, since each round decodes about 40 MB twice.
    compare<bench::SendLike>("40 MB of attachments", send, 5);
}
