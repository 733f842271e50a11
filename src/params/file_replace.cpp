#include "params/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace korva {

namespace {

namespace fs = std::filesystem;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// An open descriptor, closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now, reporting what close reports (a delayed write error).
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : lastError();
    }

  private:
    int fd_;
};

// The temporary file, removed again unless it was renamed into place.
class TempName {
  public:
    explicit TempName(std::string path) : path_(std::move(path)) {}
    ~TempName() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;
    const char* c_str() const { return path_.c_str(); }
    void keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The unique temporary names of saves of `file`: a dot, the file's name, a
// dot and six characters.
bool isTempNameOf(const std::string& name, const std::string& file) {
    const std::string prefix = "." + file + ".";
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

// Removes what saves of `file` that were killed midway left in `folder`. A
// save holds a lock on its temporary file for as long as it runs, and the
// system drops the lock when the process dies: a file nobody holds is a
// leftover, one that is held belongs to a save under way (another Korva).
void removeLeftovers(const fs::path& folder, const std::string& file) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!isTempNameOf(name, file)) continue;
        const fs::path path = it->path();
        Fd held(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (held.get() < 0 || ::fstat(held.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was looked at, not one made since under the name.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            ::unlink(path.c_str());
    }
}

// The open file `fd` is still the one at `path` (not removed, not replaced).
bool stillNamed(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

mode_t newFileMode() {
    // The process's umask can only be read by setting it; the program has a
    // single thread, so putting it straight back is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

fs::path followLinks(const fs::path& path, std::error_code& ec) {
    ec.clear();
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return current;
}

std::error_code checkWritable(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return lastError();
    if (::access(path.c_str(), S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK) != 0) return lastError();
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

std::error_code replaceFile(const fs::path& file, std::string_view bytes) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    struct stat old {};
    const bool existed = ::lstat(file.c_str(), &old) == 0;
    if (existed) {
        if (S_ISDIR(old.st_mode)) return std::make_error_code(std::errc::is_a_directory);
        if (!S_ISREG(old.st_mode)) return std::make_error_code(std::errc::invalid_argument);
        if (auto ec = checkWritable(file)) return ec;
    }
    if (auto ec = checkWritable(folder)) return ec;

    // A new name each time, created only if nothing (not even a link) has
    // that name: nobody can make the save write through a planted file.
    removeLeftovers(folder, file.filename().string());
    std::string pattern;
    std::optional<Fd> opened;
    // Between its creation and its lock, another instance's sweep may take
    // the new file for a leftover and remove it: then it is made anew.
    for (int tries = 0; !opened && tries < 5; ++tries) {
        pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
        Fd candidate(::mkostemp(pattern.data(), O_CLOEXEC));
        if (candidate.get() < 0) return lastError();
        // Held until the save ends, and by the system no longer should it
        // die: the next save then knows the file for a leftover. A sweep
        // holds it only for a moment, so this waits for at most that.
        if (::flock(candidate.get(), LOCK_EX) != 0) return lastError();
        if (stillNamed(candidate.get(), pattern)) opened.emplace(candidate.release());
    }
    if (!opened) return std::make_error_code(std::errc::resource_unavailable_try_again);
    Fd& out = *opened;
    TempName temp(pattern);

    if (existed) {
        // Only the superuser may hand the file to another owner; for everyone
        // else this fails harmlessly and the file is theirs, as before.
        [[maybe_unused]] const int ignored = ::fchown(out.get(), old.st_uid, old.st_gid);
    }
    const mode_t mode = existed ? (old.st_mode & 07777) : newFileMode();
    if (::fchmod(out.get(), mode) != 0) return lastError();
    if (auto ec = writeAll(out.get(), bytes)) return ec;
    if (::fsync(out.get()) != 0) return lastError();
    if (auto ec = out.close()) return ec;
    if (::rename(temp.c_str(), file.c_str()) != 0) return lastError();
    temp.keep();

    // The rename lives in the folder: flush it too, so that a power cut right
    // after the exit keeps the new file. A folder that cannot be flushed
    // (some network file systems) still holds the new file.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace korva
