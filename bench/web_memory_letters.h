// The mail the memory benchmark opens, in the order it opens it: the soak's
// plain notes, one in each of five folders, and between them letters as mail
// usually comes: styled HTML with tables, a long one, one whose remote pictures
// are held back, one with an inline picture, one with an attachment. No two in
// a row sit in the same folder, so every open is a folder switch too.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "road_folders.h"
#include "road_mail.h"

namespace quibel::bench {

using road::FolderStop;

// A stop; a page expression that is true once the reader shows all of it; the
// mail itself (none for the soak's notes, which road_folders.h delivers).
struct Letter {
    // The stop that decides where the letter is delivered and opened; deliver_letters passes its
    // folder field to road::deliver.
    FolderStop stop;
    // A JavaScript expression kept as text, which should turn true once the letter is fully on
    // screen; most come from frame_says, which looks in the message frame's body text.
    std::string shown;
    // Left empty for the soak's notes; deliver_letters skips any letter whose mail text is empty,
    // so the notes are not delivered a second time.
    road::Mail mail;
};

// Optional chaining makes the expression yield undefined instead of throwing while the frame or
// its document is missing, so a check simply stays falsy until the frame exists.
inline const std::string kFrame = "document.querySelector('iframe.email-frame')?.contentDocument";

inline std::string frame_says(const std::string& text) {
    // The text is quoted through road::js before it is spliced in, so the result reads
    // kFrame?.body?.textContent.includes(<quoted text>) and stays falsy until the body holds that
    // text.
    return kFrame + "?.body?.textContent.includes(" + road::js(text) + ")";
}

// A 180 by 90 bar chart, as a mail program sends a picture: Base64 in lines of 76.
inline const char* const kChartPng =
    "iVBORw0KGgoAAAANSUhEUgAAALQAAABaCAIAAACe4euXAAABJklEQVR42u3SsQ1AUBRAUYMZQq1W\r\n"
    "v/oPoVYb4k9iDo3EABYQlRfESe4EN6fZt1U6rbFAcAgOwSE4BIfgEByCQ3AIDn21Jbqk4IADDjjg\r\n"
    "gAMOwSE4BIfgEByC419NUZKCAw444IADDjiYgAMOOOB4J44aQ1JwwAEHHHDAAQcccMABBxxwwAEH\r\n"
    "HHA8iKOPOSk44IADDjjggAMOOOCAAw444IADDjjggAMOOOCAAw444IDjhkqMScEBBxxwwAEHHHDA\r\n"
    "AQcccMABBxxwwAEHHHDAAQcccFzjaKMmBQcccMABBxxwwAEHHHDAAQcccMABBxxwwAEHHHDAAQcc\r\n"
    "cMABBxxwwAEHHHDAAQcccMABBxxwwAEHHHDAAQcccMABBxxwwAEHHHDA8QyOA3iQ5J7KUpBcAAAA\r\n"
    "AElFTkSuQmCC\r\n";

// Style block that newsletter_html puts first; its class names (wrap, masthead, lead, card,
// button, foot) are the ones that function's markup uses.
inline const std::string kLetterStyle = R"(<style>
body{font-family:Georgia,serif;color:#333}
.wrap{max-width:640px;margin:0 auto;background:#fbf8f3;border:1px solid #e6dfd4}
.masthead{background:#2f4858;color:#fff;padding:18px 24px;font:bold 22px/1.2 Helvetica,Arial,sans-serif}
.lead{padding:16px 24px;font-size:16px}
td.card{padding:12px;vertical-align:top;border-bottom:1px solid #e6dfd4}
.button{display:inline-block;background:#d1603d;color:#fff;padding:8px 14px;border-radius:4px;text-decoration:none}
.foot{color:#8a8178;font-size:11px;padding:14px 24px}
</style>)";

// Builds a table-laid newsletter with one two-cell row per topic, then a button whose label "See
// the market map" is the text its Letter waits for.
inline std::string newsletter_html() {
    std::string cards;
    const char* const topics[][2] = {
        {"Pears are back", "The first crates of the season came in on Tuesday; the stall by the fountain has three kinds."},
        {"Bread on Saturdays", "The baker from the hill brings rye and spelt loaves until noon, or until they are gone."},
        {"A new cheese cellar", "Twelve cheeses from the valley, aged on site, with tastings every other Friday."},
        {"Market hours", "From May the market opens at seven and closes at two, rain or shine."},
    };
    // Each topic becomes one row: the bold heading in a 30% cell, and the text plus a link in the
    // second; four topics give four rows.
    for (const auto& topic : topics) {
        // std::string(topic[0]) makes the first operand a string, so the chain of + concatenates
        // instead of adding two char pointers.
        cards += "<tr><td class=\"card\" width=\"30%\"><b style=\"color:#2f4858\">" + std::string(topic[0]) +
                 "</b></td><td class=\"card\">" + topic[1] +
                 " <a href=\"https://lantern.example/market\">Read on</a></td></tr>";
    }
    return kLetterStyle +
           "<div class=\"wrap\"><div class=\"masthead\">Lantern Weekly &middot; the market issue</div>"
           "<p class=\"lead\">What is new at the market this week, stall by stall.</p>"
           "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\">" + cards +
           "</table><p class=\"lead\"><a class=\"button\" href=\"https://lantern.example/map\">See the market map</a></p>"
           "<p class=\"foot\">You get this because you asked for it. <a href=\"https://lantern.example/leave\">Leave the list</a></p></div>";
}

// Nested, centred tables in a shop receipt's style; its Letter waits for "Order total" to appear
// in the frame.
inline std::string receipt_html() {
    std::string rows;
    const char* const items[][3] = {{"Linen tea towels, set of 3", "2", "24.00"}, {"Enamel mug, blue", "4", "36.00"},
                                    {"Oak chopping board", "1", "42.50"}, {"Beeswax wraps", "3", "15.00"},
                                    {"Delivery", "1", "4.90"}};
    // Five item rows; the total further down is fixed text, not summed here: 24.00 + 36.00 + 42.50
    // + 15.00 + 4.90 = 122.40 agrees with it.
    for (const auto& item : items) {
        rows += "<tr><td style=\"padding:6px 0;border-bottom:1px solid #eee\">" + std::string(item[0]) +
                "</td><td align=\"center\">" + item[1] + "</td><td align=\"right\">&euro; " + item[2] + "</td></tr>";
    }
    return "<table width=\"100%\" bgcolor=\"#f2f2f2\" cellpadding=\"20\"><tr><td align=\"center\">"
           "<table width=\"560\" bgcolor=\"#ffffff\" cellpadding=\"24\" style=\"font-family:Arial,sans-serif;"
           "border-radius:6px\"><tr><td><h2 style=\"margin:0 0 8px;color:#1d6b50\">Your order has shipped</h2>"
           "<p>Order 4471 left our workshop today and should be with you by Friday.</p>"
           "<table width=\"100%\" cellspacing=\"0\" style=\"font-size:14px\"><tr style=\"color:#888\"><th align=\"left\">"
           "Item</th><th>Qty</th><th align=\"right\">Price</th></tr>" + rows +
           "<tr><td colspan=\"2\" align=\"right\"><b>Order total</b></td><td align=\"right\"><b>&euro; 122.40</b></td></tr>"
           "</table><p style=\"color:#888;font-size:12px\">Questions? Answer this mail and a person will read it.</p>"
           "</td></tr></table></td></tr></table>";
}

// Forty paragraphs with headings, a quote and a list: a reader that scrolls.
inline std::string long_letter_html() {
    // Opens the outer div that the return at the end closes.
    std::string body = "<div style=\"font-family:Georgia,serif;font-size:15px;max-width:680px\"><p>Dear Ada,</p>";
    for (int n = 1; n <= 40; ++n) {
        // Adds a heading before paragraphs 1, 11, 21 and 31; n / 10 + 1 numbers them Week 1 to
        // Week 4.
        if (n % 10 == 1) body += "<h3 style=\"color:#6b4c9a\">Week " + std::to_string(n / 10 + 1) + " on the coast</h3>";
        body += "<p>Paragraph " + std::to_string(n) +
                ". The tide went out further than we had ever seen it, and the flats were full of people with buckets"
                " and children with nets. We walked to the lighthouse and back before lunch, then spent the afternoon"
                " reading on the porch while the wind moved the grass in long waves.</p>";
        // The quote comes after paragraph 15 and the list after paragraph 25, so both land in the
        // middle weeks of the letter.
        if (n == 15) body += "<blockquote style=\"border-left:3px solid #ccc;padding-left:12px;color:#666\">The sea is"
                             " the same every day and never the same twice.</blockquote>";
        if (n == 25) body += "<ul><li>sun cream</li><li>the blue kite</li><li>two more books</li></ul>";
    }
    // The closing line holds "see you in June", the text its Letter waits for, so the check passes
    // only once the end of the long body has reached the frame.
    return body + "<p>With love, and see you in June,<br>Margit</p></div>";
}

// Three pictures on the HTTPS stand-in for the web; the reader holds them back.
inline std::string remote_pictures_html() {
    std::string pictures;
    for (int n = 1; n <= 3; ++n) {
        // Three cells pointing at /fair-1.png to /fair-3.png on road::web_address; its Letter
        // expects the bar to read exactly "3 remote images blocked for privacy", so changing the
        // count means changing that string too.
        pictures += "<td><img src=\"" + road::web_address("/fair-" + std::to_string(n) + ".png") +
                    "\" width=\"180\" height=\"120\" alt=\"Photo " + std::to_string(n) + "\"></td>";
    }
    return "<div style=\"font-family:Helvetica,Arial,sans-serif\"><h2 style=\"color:#b5462f\">Photos from the fair</h2>"
           "<p>Here are the best of Thursday's pictures; the rest are in the shared album.</p>"
           "<table cellpadding=\"6\"><tr>" + pictures + "</tr></table>"
           "<p style=\"color:#777\">Sent from the club's mailing list.</p></div>";
}

inline road::Mail inline_picture_mail(const std::string& subject, std::time_t date, const std::string& message_id) {
    // The boundary must match in the header, in each delimiter and in the final
    // "--related-boundary--"; kChartPng already ends in CRLF, so the closing delimiter can follow
    // it directly.
    return {subject, date,
            road::headers("Ada Quill <ada@example.test>", subject, date, message_id) +
                "Content-Type: multipart/related; boundary=\"related-boundary\"\r\n\r\n"
                "--related-boundary\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                "<p style=\"font-family:Arial,sans-serif\">March came in above plan in every shop but one:</p>"
                "<p><img src=\"cid:chart@example.test\" width=\"180\" height=\"90\" alt=\"Sales by shop\"></p>"
                "<p style=\"font-family:Arial,sans-serif\">Figures by week are in the shared sheet.</p>\r\n"
                "--related-boundary\r\nContent-Type: image/png\r\nContent-ID: <chart@example.test>\r\n"
                "Content-Disposition: inline; filename=\"chart.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                kChartPng + "--related-boundary--\r\n"};
}

// Starts with a "%PDF-1.4" line and appends comment lines until the text reaches at least 24 *
// 1024 = 24576 bytes; the last line can take it a little past that.
inline std::string quarterly_report() {
    std::string report = "%PDF-1.4\n";
    while (report.size() < 24 * 1024) report += "% figures for the quarter, shop by shop, week by week\n";
    return report;
}

inline const std::vector<Letter>& letters() {
    // A function-local static set by an immediately invoked lambda: it is built on the first call
    // only, and every later call returns the same vector.
    static const std::vector<Letter> all = [] {
        // Indices 0 to 4 are read below without a check, so folder_stops must hold at least five
        // stops.
        const auto& notes = road::folder_stops();
        const auto note = [](const FolderStop& stop) {
            // A note's check looks for "Written for the soak, " followed by that stop's row in the
            // frame.
            return Letter{stop, frame_says("Written for the soak, " + stop.row), {}};
        };
        // A few hours old, so that they sort below the notes.
        const std::time_t sent = std::time(nullptr) - 3600;
        const auto html = [&](const char* subject, int hours, const std::string& body) {
            // With sent one hour back, hours 1 to 6 date the letters 2 to 7 hours ago and give
            // each its own id letter<hours>@example.test; the inline-picture and attachment
            // letters follow the same scheme by hand with 3 and 5.
            return road::html_mail(subject, sent - 3600 * hours, "letter" + std::to_string(hours) + "@example.test", body);
        };
        // The order here is the open order: notes at positions 0, 2, 4, 6 and 8 with a letter
        // after each, and the Archive and Junk letters back to back at the end.
        return std::vector<Letter>{
            note(notes[0]),
            {{"Café", "Caf&AOk-", "Lantern Weekly: the market issue"}, frame_says("See the market map"),
             html("Lantern Weekly: the market issue", 1, newsletter_html())},
            note(notes[1]),
            {{"Quibel", "Projects.Quibel", "Photos from the fair"},
             "document.querySelector('.remote-images-bar span')?.textContent === '3 remote images blocked for privacy'",
             html("Photos from the fair", 2, remote_pictures_html())},
            note(notes[2]),
            {{"Inbox", "INBOX", "Sales figures for March"}, kFrame + "?.querySelector('img')?.naturalWidth === 180",
             inline_picture_mail("Sales figures for March", sent - 3 * 3600, "letter3@example.test")},
            note(notes[3]),
            {{"Café", "Caf&AOk-", "A long letter from the coast"}, frame_says("see you in June"),
             html("A long letter from the coast", 4, long_letter_html())},
            note(notes[4]),
            {{"Archive", "Archive", "Quarterly report attached"},
             "document.querySelector('.attachments-block')?.textContent.includes('report.pdf')",
             road::mail_with_attachment("Quarterly report attached", sent - 5 * 3600, "letter5@example.test",
                                        "report.pdf", quarterly_report())},
            {{"Junk", "Junk", "Your order has shipped"}, frame_says("Order total"),
             html("Your order has shipped", 6, receipt_html())},
        };
    }();
    return all;
}

// The soak's notes, and the letters between them.
inline void deliver_letters() {
    // The notes go in first through road::deliver_folder_stops; then each letter that carries mail
    // goes into its stop's folder.
    road::deliver_folder_stops();
    for (const Letter& letter : letters()) {
        // Notes carry empty mail, so this test leaves them out.
        if (!letter.mail.text.empty()) road::deliver(letter.stop.folder, letter.mail);
    }
}

}  // namespace quibel::bench
