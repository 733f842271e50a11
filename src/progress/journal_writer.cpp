#include "progress/journal_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace korva {

// What the window's thread and the writer's thread share. The lock is held
// only to move a line in or out, never across a call to the file system.
struct JournalWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::optional<std::string> writing;  // the row in the file system's hands
    bool closing = false;
    bool done = false;  // the thread has ended
    struct Failure {
        std::string why;
        std::string line;
    };
    std::vector<Failure> untold;
};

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

void run(const std::shared_ptr<JournalWriter::Shared>& shared, const std::filesystem::path& path,
         const std::string& header, const JournalWriter::Append& append) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->closing || !shared->queue.empty(); });
        if (shared->queue.empty()) break;  // closing, and everything is written
        shared->writing = std::move(shared->queue.front());
        shared->queue.pop_front();
        const std::string line = *shared->writing;
        lock.unlock();
        std::string error = append(path, header, line);
        lock.lock();
        shared->writing.reset();
        if (!error.empty()) shared->untold.push_back({std::move(error), line});
        shared->changed.notify_all();
    }
    shared->done = true;
    shared->changed.notify_all();
}

// A row as the operator would paste it back: without its line end.
std::string rowText(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace

JournalWriter::JournalWriter(std::filesystem::path path, std::string header)
    : JournalWriter(std::move(path), std::move(header), &JournalWriter::appendToFile) {}

JournalWriter::JournalWriter(std::filesystem::path path, std::string header, Append append)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
    std::thread(run, shared_, path_, std::move(header), std::move(append)).detach();
}

JournalWriter::~JournalWriter() {
    if (!finished_) finish();
}

void JournalWriter::append(std::string line) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closing) return;
        shared_->queue.push_back(std::move(line));
    }
    shared_->wake.notify_one();
}

JournalWriter::Progress JournalWriter::poll() {
    std::lock_guard lock(shared_->mutex);
    Progress progress;
    progress.idle = shared_->queue.empty() && !shared_->writing;
    if (!shared_->untold.empty()) {
        progress.failure = shared_->untold.front().why;
        for (const auto& failure : shared_->untold)
            progress.lostRows.push_back(failure.why +
                                        "; row not written: " + rowText(failure.line));
        shared_->untold.clear();
    }
    return progress;
}

void JournalWriter::waitIdle() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(
        lock, [this] { return (shared_->queue.empty() && !shared_->writing) || shared_->done; });
}

std::vector<std::string> JournalWriter::finish(std::chrono::milliseconds limit) {
    finished_ = true;
    std::unique_lock lock(shared_->mutex);
    shared_->closing = true;
    shared_->wake.notify_one();
    // The thread is detached from the start: waiting for `done` is the join,
    // and a thread that does not come back in time is simply not waited for.
    shared_->changed.wait_for(lock, limit, [this] { return shared_->done; });
    std::vector<std::string> out;
    const std::string where = path_.string();
    for (const auto& failure : shared_->untold)
        out.push_back(failure.why + "; row not written: " + rowText(failure.line));
    shared_->untold.clear();
    if (!shared_->done) {
        const auto ms = limit.count();
        std::string late =
            where + ": the file did not answer within " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
        if (shared_->writing)
            out.push_back(late + "; row not written: " + rowText(*shared_->writing));
        for (const auto& line : shared_->queue)
            out.push_back(late + "; row not written: " + rowText(line));
        shared_->queue.clear();  // the thread ends after the row it holds
    }
    return out;
}

std::string JournalWriter::appendToFile(const std::filesystem::path& path,
                                        const std::string& header, const std::string& line) {
    const auto fail = [&path](const char* what) {
        return path.string() + ": " + what + " (" + std::strerror(errno) + ")";
    };
    const auto refuse = [&path] { return path.string() + ": not a regular file"; };
    // Looked at before it is opened: opening a device can do things of its
    // own, and opening a pipe could wait for a reader.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return refuse();
    Fd file{::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0644)};
    if (file.fd < 0) return fail("cannot open");
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail("cannot read its size");
    if (!S_ISREG(info.st_mode)) return refuse();  // swapped in since the look
    std::string bytes;
    if (info.st_size == 0) {
        bytes = header;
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
