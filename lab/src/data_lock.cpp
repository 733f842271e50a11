/*
 * Holds an exclusive flock on korva-lab.lock in the data folder for the object's lifetime and
 * writes this process's id into it. A second instance that fails to lock reads that id to name the
 * holder in its error. The destructor closes the descriptor, which releases the lock.
 */
#include "data_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korva::lab {

DataLock::DataLock(const std::filesystem::path& folder) {
    const auto file = folder / "korva-lab.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
    // Released by the system when the process ends, however it ends.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const auto got = ::pread(fd_, pid, sizeof pid - 1, 0);
        ::close(fd_);
        fd_ = -1;
        // Trailing newline and spaces are trimmed so the id sits cleanly inside the message.
        std::string holder = got > 0 ? std::string(pid, static_cast<std::size_t>(got)) : "";
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
            holder.pop_back();
        throw std::runtime_error("another korva-lab" +
                                 (holder.empty() ? std::string() : " (process " + holder + ")") +
                                 " already uses the data folder " + folder.string() +
                                 ": give this one its own with --data");
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a shorter id from leaving digits of an older one behind; a failed
    // write only costs a later instance's message the id.
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

DataLock::~DataLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace korva::lab
