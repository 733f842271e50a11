#include "progress/run_sequence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace korva {

RunSequence::RunSequence(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
    if (!path_) return;
    std::ifstream in(*path_);
    long long last = 0;
    if (in >> last && last > 0) last_ = last;
}

long long RunSequence::next() {
    ++last_;
    if (!path_) return last_;
    // A new file beside the old, on the disk, then renamed over it: a crash
    // leaves the old number or the new, never half of one.
    const std::string text = std::to_string(last_) + "\n";
    const auto temp = path_->string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temp.c_str(), path_->c_str()) == 0;
    if (!ok && problem_.empty())
        problem_ =
            "cannot keep the run numbers in " + path_->string() + ": " + std::strerror(error);
    return last_;
}

}  // namespace korva
