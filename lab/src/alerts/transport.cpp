/*
 * Sends alerts over the network with libcurl. postHook POSTs a webhook in one of three payload
 * forms, signing the exact bytes sent with HMAC-SHA256 when the hook has a secret. sendMail builds
 * an RFC 5322 message with mailMessage and uploads it over SMTP with TLS required. Both create a
 * fresh curl handle per call after a one-time global init, run one blocking transfer bounded by
 * the given timeout, and return a SendResult with a short result text. That text never contains
 * the receiver's host.
 */
#include "transport.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace korva::lab::alerts {

namespace {

// curl_global_init is not thread-safe, so call_once guarantees it runs exactly once whichever
// thread sends first.
void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Curl = std::unique_ptr<CURL, CurlFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

// curl_slist_append returns the list's head; on the first call that is a new node. Release then
// reset keeps ownership without freeing the old list. On allocation failure it returns null, the
// old list is kept, and the line is dropped.
void append(List& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
        (void)list.release();
        list.reset(grown);
    }
}

// Claims every byte of the response so curl neither prints it nor treats the write as failed; the
// body is never read.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

struct Reader {
    const std::string* text;
    std::size_t at = 0;
};
// Feeds the message to curl's upload in chunks of at most size*count. Returning 0 once `at`
// reaches the end tells curl the upload is complete.
std::size_t readChunk(char* out, std::size_t size, std::size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    const std::size_t n = std::min(size * count, reader->text->size() - reader->at);
    std::memcpy(out, reader->text->data() + reader->at, n);
    reader->at += n;
    return n;
}

std::string base64(const std::string& text) {
    // Room for 4 output chars per started 3 input bytes plus the NUL EVP_EncodeBlock writes. For
    // example, 5 bytes reserve 9 and the result is resized to the 8 it reports.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Control characters count as non-ASCII here too, so a subject holding any of them is sent
// encoded.
bool ascii(const std::string& text) {
    for (const unsigned char c : text)
        if (c >= 0x80 || c < 0x20) return false;
    return true;
}

// Curl's own words for a failure, never the receiver's address: a hook's URL
// may be a secret in itself, and the log is shown on the lab's page.
std::string failure(CURLcode code, const char* detail, const std::string& url) {
    // curl's error buffer may name the host. When the detail contains the URL's host it is dropped
    // and only curl's generic text remains, e.g. "Couldn't connect to server". A URL curl cannot
    // parse leaves host empty, so the detail is kept.
    std::string text = curl_easy_strerror(code);
    if (!detail || !*detail) return text;
    std::string host;
    if (CURLU* parts = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
        curl_url_cleanup(parts);
    }
    const std::string more = detail;
    if (host.empty() || more.find(host) == std::string::npos) text += ": " + more;
    return text;
}

}  // namespace

// HMAC-SHA256 yields a 32-byte digest, printed as 64 lowercase hex digits after "sha256=". A
// receiver recomputes it over the raw request body.
std::string signature(const std::string& secret, const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "sha256=";
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

SendResult postHook(const Hook& hook, const std::string& body, const std::string& plainText,
                    const std::string& eventKind, std::int64_t deliveryId, std::int64_t timeoutMs) {
    initOnce();
    Curl curl(curl_easy_init());
    if (!curl) return {false, "libcurl could not start"};
    std::string payload;
    List headers;
    switch (hook.form) {
        // Json sends the stored event body unchanged; Text wraps the plain line as {"text": ...};
        // Plain sends the line alone.
        case HookForm::Json:
            payload = body;
            append(headers, "Content-Type: application/json");
            break;
        case HookForm::Text:
            payload = nlohmann::json{{"text", plainText}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace);
            append(headers, "Content-Type: application/json");
            break;
        case HookForm::Plain:
            payload = plainText;
            append(headers, "Content-Type: text/plain; charset=utf-8");
            break;
    }
    // Signed after the payload is fixed, so the signature covers what the Text and Plain forms
    // actually send, not the stored event body.
    if (!hook.secret.empty())
        append(headers, "X-Korva-Signature: " + signature(hook.secret, payload));
    append(headers, "X-Korva-Event: " + eventKind);
    append(headers, "X-Korva-Delivery: " + std::to_string(deliveryId));
    append(headers, "Expect:");  // no 100-continue round trip
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, hook.url.c_str());
    // Restricts the transfer, including any redirects curl would follow, to HTTP and HTTPS.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    // Without NOSIGNAL, curl's timeouts during name resolution could raise signals on this worker
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "korva-lab");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) return {false, failure(code, error, hook.url)};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx status counts as delivered; any other reply returns ok false with text such as
    // "HTTP 503".
    return {status >= 200 && status < 300, "HTTP " + std::to_string(status)};
}

std::string mailMessage(const MailServer& server, const std::string& to, const std::string& subject,
                        const std::string& text, std::int64_t nowMs) {
    // The Date header uses UTC and an explicit +0000, so the host's time zone has no effect.
    const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    // With no '@' in the sender, find returns npos, npos + 1 wraps to 0, and the whole address is
    // used as the domain.
    const std::string domain = server.from.substr(server.from.find('@') + 1);
    std::string message;
    message += "Date: " + std::string(date) + "\r\n";
    message += "From: " + server.from + "\r\n";
    message += "To: " + to + "\r\n";
    message +=
        "Subject: " + (ascii(subject) ? subject : "=?UTF-8?B?" + base64(subject) + "?=") + "\r\n";
    // The id combines the send time with a hash of recipient and text, so two mails sent in the
    // same millisecond to different people differ.
    message += "Message-ID: <korva-lab." + std::to_string(nowMs) + "." +
               std::to_string(std::hash<std::string>{}(to + text)) + "@" + domain + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    message += "Auto-Submitted: auto-generated\r\n\r\n";
    // A line of a single dot would end the message early.
    std::string::size_type from = 0;
    // Walks the text line by line on CRLF and doubles a leading dot. Text ending in CRLF adds no
    // empty line, because the loop stops when from reaches the size.
    while (from < text.size()) {
        auto eol = text.find("\r\n", from);
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(from, eol - from);
        message += (line.starts_with('.') ? "." : "") + line + "\r\n";
        from = eol + 2;
    }
    return message;
}

SendResult sendMail(const MailServer& server, const std::string& to, const std::string& subject,
                    const std::string& text, std::int64_t nowMs, std::int64_t timeoutMs) {
    initOnce();
    Curl curl(curl_easy_init());
    if (!curl) return {false, "libcurl could not start"};
    const std::string message = mailMessage(server, to, subject, text, nowMs);
    Reader reader{&message};
    List recipients;
    // One recipient per call; the angle brackets form the SMTP envelope address, separate from the
    // To header.
    append(recipients, "<" + to + ">");
    const std::string from = "<" + server.from + ">";
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, server.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// must upgrade with STARTTLS: a password never crosses in clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!server.cafile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.cafile.c_str());
    if (!server.username.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, server.username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) return {false, failure(code, error, server.url)};
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Any completed transfer counts as sent; the SMTP reply code is kept only as the result text.
    return {true, "SMTP " + std::to_string(status)};
}

}  // namespace korva::lab::alerts
