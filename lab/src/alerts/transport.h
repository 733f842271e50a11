#pragma once
// The wire: a webhook's POST and a mail through the lab's SMTP server, both
// with libcurl, and the body's signature with OpenSSL. Each call blocks for
// at most its timeout; only the delivery thread calls them.
#include <cstdint>
#include <string>
#include <vector>

#include "alerts/alert_config.h"

namespace korva::lab::alerts {

struct SendResult {
    bool ok = false;
    std::string result;  // "HTTP 200", "250 accepted", or the reason it failed
};

// "sha256=" and the hex HMAC-SHA256 of `body` with `secret`.
std::string signature(const std::string& secret, const std::string& body);

SendResult postHook(const Hook& hook, const std::string& body, const std::string& plainText,
                    const std::string& eventKind, std::int64_t deliveryId, std::int64_t timeoutMs);
SendResult sendMail(const MailServer& server, const std::string& to, const std::string& subject,
                    const std::string& text, std::int64_t nowMs, std::int64_t timeoutMs);

// RFC 5322 message with an RFC 2047 subject, for tests to read too.
std::string mailMessage(const MailServer& server, const std::string& to, const std::string& subject,
                        const std::string& text, std::int64_t nowMs);

}  // namespace korva::lab::alerts
