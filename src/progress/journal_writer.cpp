#include "progress/journal_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korva {

namespace {
// Closes the descriptor on every path out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

JournalWriter::JournalWriter(std::filesystem::path path, std::string header)
    : path_(std::move(path)), header_(std::move(header)), thread_([this] { run(); }) {}

JournalWriter::~JournalWriter() {
    close();
}

void JournalWriter::append(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void JournalWriter::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

JournalWriter::Progress JournalWriter::poll() {
    std::lock_guard lock(mutex_);
    Progress progress;
    progress.idle = queue_.empty() && !busy_;
    if (failure_ && !failureTaken_) {
        progress.failure = failure_;
        failureTaken_ = true;
    }
    return progress;
}

void JournalWriter::waitIdle() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return (queue_.empty() && !busy_) || !thread_.joinable(); });
}

void JournalWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) break;  // closing, and everything is written
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        std::string error = write(line);
        lock.lock();
        busy_ = false;
        if (!error.empty() && !failure_) failure_ = std::move(error);
        if (queue_.empty()) drained_.notify_all();
    }
    drained_.notify_all();
}

std::string JournalWriter::write(const std::string& line) {
    const auto fail = [this](const char* what) {
        return path_.string() + ": " + what + " (" + std::strerror(errno) + ")";
    };
    Fd file{::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
    if (file.fd < 0) return fail("cannot open");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail("cannot read its size");
    std::string bytes;
    if (info.st_size == 0) {
        bytes = header_;
    } else {
        // A row cut short by a crash is closed, so this one starts a line.
        char last = '\n';
        if (::pread(file.fd, &last, 1, info.st_size - 1) == 1 && last != '\n') bytes = "\r\n";
    }
    bytes += line;
    if (!writeAll(file.fd, bytes)) return fail("cannot append");
    if (::fsync(file.fd) != 0) return fail("cannot flush to disk");
    return {};
}

}  // namespace korva
