#pragma once
// Why a secure connection to the broker failed, in words for the log and the
// operator: the cafile, the broker's certificate, its host name. These need
// the lab's IT; retrying does not mend them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korva::fleet {

// What keeps `cafile` from being read (missing, unreadable, not a file), or
// nothing when it can be read.
std::optional<std::string> cafileTrouble(const std::filesystem::path& cafile);

// Gathers the error lines libmosquitto logs during one connection attempt and
// names the cause of a handshake that failed.
class TlsFailure {
  public:
    void onErrorLine(std::string_view line);
    // The library logged why the handshake failed: OpenSSL's reason, the host
    // name check or the CA certificates.
    bool reasonLogged() const { return hostMismatch_ || caUnloadable_ || !sslReason_.empty(); }
    // `cafile` empty: the system's certificates were used.
    std::string cause(const std::string& host, const std::filesystem::path& cafile) const;

  private:
    bool hostMismatch_ = false;
    bool caUnloadable_ = false;
    std::string sslReason_;  // the last OpenSSL reason logged
};

// The notice shown once for such a failure.
std::string tlsNotice(const std::string& where, const std::string& cause);

}  // namespace korva::fleet
