#include "fleet/tls_trouble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korva::fleet {

std::optional<std::string> cafileTrouble(const std::filesystem::path& cafile) {
    const std::string name = "cafile " + cafile.string();
    // Non-blocking: a pipe in its place must not hold the network thread.
    const int fd = ::open(cafile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return name + " is missing";
        return name + " cannot be read: " + std::strerror(errno);
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return name + " cannot be read: it is not a file";
    return std::nullopt;
}

void TlsFailure::onErrorLine(std::string_view line) {
    // The library's own words (libmosquitto 2.0): its host name check, the
    // CA certificates it could not load, and each OpenSSL error as
    // "OpenSSL Error[n]: error:code:library::reason".
    if (line.find("host name verification failed") != std::string_view::npos) hostMismatch_ = true;
    if (line.find("Unable to load CA certificates") != std::string_view::npos) caUnloadable_ = true;
    if (line.starts_with("OpenSSL Error")) {
        const auto colon = line.rfind(':');
        sslReason_ = std::string(colon == std::string_view::npos ? line : line.substr(colon + 1));
    }
}

std::string TlsFailure::cause(const std::string& host, const std::filesystem::path& cafile) const {
    if (caUnloadable_)
        return "cafile " + cafile.string() + " holds no certificate that can be read";
    if (hostMismatch_)
        return "host name mismatch: the broker's certificate is not made out to " + host;
    if (sslReason_ == "certificate verify failed") {
        return "certificate not trusted: the broker's certificate does not verify against " +
               (cafile.empty() ? std::string("the system's certificates") : cafile.string());
    }
    return "TLS handshake failed: " +
           (sslReason_.empty() ? std::string("no reason given") : sslReason_);
}

std::string tlsNotice(const std::string& where, const std::string& cause) {
    // The cause itself holds colons; its own label keeps it apart from the
    // broker's address, so a translated window can tell the two.
    return "The lab status feed cannot connect securely to the broker " + where +
           ". Cause: " + cause +
           ". Retrying will not mend this: ask the lab's IT to check the broker's certificate "
           "and the [mqtt] section of Configuration.ini. The saw works as before.";
}

}  // namespace korva::fleet
