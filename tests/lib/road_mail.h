// The mail of the user's road, put straight into the test Dovecot's maildir as
// a sender's server would deliver it, and the server's side read back the same
// way: which folder holds a message and with which flags.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cpp/maildir_owner.h"
#include "support/temp_folder.h"

namespace quibel::road {

namespace fs = std::filesystem;

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An address on the HTTPS stand-in for the web.
inline std::string web_address(const std::string& path) {
    return "https://localhost:" + env("QUIBEL_TEST_WEB_PORT") + path;
}

// A message as its raw bytes, with the date it was sent.
struct Mail {
    std::string subject;
    std::time_t date;
    std::string text;
};

inline std::string rfc822_date(std::time_t when) {
    char text[64];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

inline std::string headers(const std::string& from, const std::string& subject, std::time_t date,
                           const std::string& message_id) {
    return "From: " + from + "\r\nTo: Quibel Tester <quibel@example.com>\r\nSubject: " + subject +
           "\r\nDate: " + rfc822_date(date) + "\r\nMessage-ID: <" + message_id + ">\r\nMIME-Version: 1.0\r\n";
}

inline Mail plain_mail(const std::string& subject, std::time_t date, const std::string& message_id,
                       const std::string& body) {
    return {subject, date,
            headers("Grace Hopper <grace@example.test>", subject, date, message_id) +
                "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n"};
}

inline Mail html_mail(const std::string& subject, std::time_t date, const std::string& message_id,
                      const std::string& html) {
    return {subject, date,
            headers("Lantern Weekly <news@lantern.example>", subject, date, message_id) +
                "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n"};
}

// `data` goes out as Base64 in lines of 76, as mail programs send it.
inline Mail mail_with_attachment(const std::string& subject, std::time_t date, const std::string& message_id,
                                 const std::string& file_name, const std::string& data) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (std::size_t at = 0; at < data.size(); at += 3) {
        const std::size_t left = data.size() - at;
        const unsigned bits = (static_cast<unsigned char>(data[at]) << 16) |
                              (left > 1 ? static_cast<unsigned char>(data[at + 1]) << 8 : 0) |
                              (left > 2 ? static_cast<unsigned char>(data[at + 2]) : 0);
        base64 += kAlphabet[(bits >> 18) & 63];
        base64 += kAlphabet[(bits >> 12) & 63];
        base64 += left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
        base64 += left > 2 ? kAlphabet[bits & 63] : '=';
    }
    std::string lines;
    for (std::size_t at = 0; at < base64.size(); at += 76) lines += base64.substr(at, 76) + "\r\n";
    return {subject, date,
            headers("Ada Quill <ada@example.test>", subject, date, message_id) +
                "Content-Type: multipart/mixed; boundary=\"road-boundary\"\r\n\r\n"
                "--road-boundary\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe report is attached.\r\n"
                "--road-boundary\r\nContent-Type: application/pdf; name=\"" + file_name +
                "\"\r\nContent-Disposition: attachment; filename=\"" + file_name +
                "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + lines + "--road-boundary--\r\n"};
}

// The folder's maildir ("INBOX", "Archive", "Trash", "Sent").
inline fs::path maildir_folder(const std::string& folder) {
    const fs::path root = env("QUIBEL_TEST_MAILDIR");
    return folder == "INBOX" ? root : root / ("." + folder);
}

// Delivers `mail` into `folder` as Dovecot's own user, its file time the sent date.
inline void deliver(const std::string& folder, const Mail& mail, bool seen = false) {
    static std::atomic<int> counter{0};
    const fs::path dir = maildir_folder(folder) / (seen ? "cur" : "new");
    const std::string name = std::to_string(mail.date) + ".R" + std::to_string(getpid()) + "_" +
                             std::to_string(++counter) + ".road" + (seen ? ":2,S" : "");
    const fs::path staged = maildir_folder(folder) / "tmp" / name;
    test_support::write_file(staged, mail.text);
    test_support::give_to_maildir_owner(staged);
    const utimbuf times{mail.date, mail.date};
    utime(staged.c_str(), &times);
    fs::rename(staged, dir / name);
}

// One message file on the server, found by its subject.
struct OnServer {
    fs::path file;
    std::string flags;  // the letters after ":2,", such as "FS"
    std::string text;
};

inline std::optional<OnServer> on_server(const std::string& folder, const std::string& subject) {
    // Dovecot keeps a message it was handed over IMAP with bare line feeds.
    const std::string wanted = "Subject: " + subject + "\n";
    const std::string wanted_crlf = "Subject: " + subject + "\r\n";
    for (const char* sub : {"cur", "new"}) {
        const fs::path dir = maildir_folder(folder) / sub;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string text = test_support::read_file(entry.path());
            if (text.find(wanted) == std::string::npos && text.find(wanted_crlf) == std::string::npos) continue;
            const std::string name = entry.path().filename().string();
            const auto info = name.find(":2,");
            return OnServer{entry.path(), info == std::string::npos ? "" : name.substr(info + 3), std::move(text)};
        }
    }
    return std::nullopt;
}

// Local midnight of today, so that dates fall on the days the list names.
inline std::time_t local_midnight() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    return std::mktime(&parts);
}

}  // namespace quibel::road
