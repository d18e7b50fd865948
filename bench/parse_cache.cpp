// Parses a generated corpus of a few thousand messages of the usual shapes
// (plain, alternative, HTML only, attachments, inline images) and compares it
// with a bare GMime parse of the same bytes in the same run. Goal: our parse
// keeps at least 0.6 of the bare parser's throughput. Every parse reads bytes
// no earlier parse saw (each message carries a pass number), so remembering
// earlier results gains nothing. Times are the thread's CPU time, the parsers
// taking turns on small slices of the corpus, so a busy machine weighs on
// them alike. The cache
// listing is measured by cache_list.cpp.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gmime/gmime.h>

#include "message/base64.h"
#include "message/parse.h"

namespace {

using namespace quibel;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 3000;
constexpr int kRounds = 7;
constexpr double kGoal = 0.6;

// The Message-ID of every message starts with this many digits of the pass number.
constexpr std::size_t kPassDigits = 6;
constexpr std::string_view kPassMarker = "Message-ID: <";

// A small deterministic generator, so every run parses the same corpus.
struct Random {
    std::uint32_t state;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    int below(int n) { return static_cast<int>(next() >> 8) % n; }
};

const char* kWords[] = {"meeting", "invoice", "the", "report", "Grüße", "tomorrow", "please",
                        "review", "café", "schedule", "attached", "project", "and", "thanks"};

std::string words(Random& random, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += (i % 12 == 0) ? "\r\n" : " ";
        out += kWords[random.below(14)];
    }
    return out;
}

std::string headers(Random& random, int n, const std::string& content_type) {
    std::string h = "Date: Mon, 15 Jan 2024 10:" + std::to_string(10 + n % 50) + ":00 +0100\r\n";
    h += "From: =?UTF-8?Q?J=C3=B6rg_" + std::to_string(n) + "?= <sender" + std::to_string(n) + "@example.org>\r\n";
    h += "To: Ann <ann@example.org>, bob@example.org, Team: c@example.org, d@example.org;\r\n";
    h += "Subject: =?UTF-8?B?UmU6IA==?= " + words(random, 5) + "\r\n";
    h += "Message-ID: <" + std::string(kPassDigits, '0') + "." + std::to_string(n) + "@bench.example.org>\r\n";
    h += "References: <a" + std::to_string(n) + "@x> <b" + std::to_string(n) + "@x>\r\n";
    h += "MIME-Version: 1.0\r\nContent-Type: " + content_type + "\r\n\r\n";
    return h;
}

std::string html_of(const std::string& text, const std::string& extra) {
    return "<html><head><style>p { color: #333 }</style></head><body><div><p>" + text +
           "</p><table><tr><td>cell</td><td>&amp; more</td></tr></table>" + extra + "</div></body></html>";
}

std::string base64_lines(const std::string& bytes) {
    std::string flat = message::base64_encode(bytes), out;
    for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
    return out;
}

std::string generate(int n) {
    Random random{static_cast<std::uint32_t>(n * 7919 + 1)};
    std::string text = words(random, 80 + random.below(800));
    switch (n % 10) {
        case 0: case 1: case 2: case 3:
            return headers(random, n, "text/plain; charset=utf-8") + text + "\r\n";
        case 4: case 5: case 6:
            return headers(random, n, "multipart/alternative; boundary=\"alt\"") +
                   "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
                   "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html_of(text, "") +
                   "\r\n--alt--\r\n";
        case 7:
            return headers(random, n, "text/html; charset=utf-8") + html_of(text, "") + "\r\n";
        case 8:
            return headers(random, n, "multipart/mixed; boundary=\"mix\"") +
                   "--mix\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text +
                   "\r\n--mix\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
                   "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   base64_lines(std::string(20000 + random.below(40000), 'p')) + "--mix--\r\n";
        default:
            return headers(random, n, "multipart/related; boundary=\"rel\"") +
                   "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                   html_of(text, "<img src=\"cid:logo@x\">") +
                   "\r\n--rel\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   base64_lines(std::string(4000 + random.below(8000), 'i')) + "--rel--\r\n";
    }
}

void bare_gmime_parse(const std::string& raw) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes the pass number into each message of [first, last), in place.
void stamp(std::vector<std::string>& corpus, std::size_t first, std::size_t last, int pass) {
    std::string digits = std::to_string(pass % 1'000'000);
    digits.insert(0, kPassDigits - digits.size(), '0');
    for (std::size_t i = first; i < last; ++i) {
        std::string& raw = corpus[i];
        raw.replace(raw.find(kPassMarker) + kPassMarker.size(), kPassDigits, digits);
    }
}

// CPU seconds of each parser over the whole corpus, the parsers taking turns
// on every small slice of it (in turning order), so that a busy machine
// weighs on all of them alike; every parser's every slice is stamped anew.
std::vector<double> pass_times(std::vector<std::string>& corpus,
                               const std::vector<std::function<void(const std::string&)>>& parsers,
                               int& pass) {
    constexpr std::size_t kSlice = 25;
    std::vector<double> total(parsers.size(), 0);
    for (std::size_t first = 0, turn = 0; first < corpus.size(); first += kSlice, ++turn) {
        const std::size_t last = std::min(corpus.size(), first + kSlice);
        for (std::size_t k = 0; k < parsers.size(); ++k) {
            const std::size_t p = (k + turn) % parsers.size();
            stamp(corpus, first, last, ++pass);
            const double start = thread_cpu_seconds();
            for (std::size_t i = first; i < last; ++i) parsers[p](corpus[i]);
            total[p] += thread_cpu_seconds() - start;
        }
    }
    return total;
}

// The median pass of each parser, in CPU seconds.
std::vector<double> median_times(std::vector<std::string>& corpus,
                                 const std::vector<std::function<void(const std::string&)>>& parsers) {
    std::vector<std::vector<double>> passes(parsers.size());
    int pass = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto times = pass_times(corpus, parsers, pass);
        for (std::size_t p = 0; p < parsers.size(); ++p) passes[p].push_back(times[p]);
    }
    std::vector<double> medians;
    for (auto& each : passes) {
        std::sort(each.begin(), each.end());
        medians.push_back(each[each.size() / 2]);
    }
    return medians;
}

}  // namespace

int main() {
    std::vector<std::string> corpus;
    std::size_t bytes = 0;
    for (int n = 0; n < kMessages; ++n) {
        corpus.push_back(generate(n));
        bytes += corpus.back().size();
    }
    // Sets up GMime and libxml2 before any timing.
    (void)message::parse_raw_message(corpus.back());

    std::size_t checksum = 0;
    auto times = median_times(corpus, {
        bare_gmime_parse,
        [&](const std::string& raw) { checksum += message::parse_raw_message(raw).preview.size(); },
        [&](const std::string& raw) {
            checksum += message::summarize_raw_message(raw, 1, "INBOX", 0, raw.size(), false, false).preview.size();
        },
    });
    double bare = times[0], parsed = times[1], listed = times[2];

    double megabytes = static_cast<double>(bytes) / (1024 * 1024);
    std::printf("corpus: %d messages, %.1f MiB (checksum %zu); median of %d passes, CPU time\n", kMessages,
                megabytes, checksum, kRounds);
    std::printf("bare GMime parse:      %8.1f MiB/s\n", megabytes / bare);
    std::printf("summarize_raw_message: %8.1f MiB/s  ratio %.2f\n", megabytes / listed, bare / listed);
    std::printf("parse_raw_message:     %8.1f MiB/s  ratio %.2f (goal >= %.2f)\n", megabytes / parsed,
                bare / parsed, kGoal);
    return bare / parsed >= kGoal ? 0 : 1;
}
