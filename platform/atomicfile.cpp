#include "platform/atomicfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace platform {
namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int MaxLinks = 40;

// How long a save waits for another save of the same file to finish.
constexpr std::chrono::seconds LockWait{10};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadLink(const std::string& path, std::size_t sizeHint, std::string* text, int* error) {
    std::vector<char> buf(sizeHint + 2);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (static_cast<std::size_t>(n) < buf.size()) {
            text->assign(buf.data(), static_cast<std::size_t>(n));
            return true;
        }
        buf.resize(buf.size() * 2);  // the link changed since lstat
    }
}

bool WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens the temporary file and locks it. Returns the locked descriptor, or -1
// with *error set. The lock belongs to the file that was opened, and a save
// that held the lock may have renamed that very file into place (or removed
// it) between our open and our lock; so once locked, the name must still
// name the locked file, or it is opened anew.
int LockTemporaryFile(const std::string& tmp, int* error) {
    const auto deadline = std::chrono::steady_clock::now() + LockWait;
    for (;;) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return -1;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // A file system without locks: a lone save must still work.
            if (errno != EWOULDBLOCK) return fd;
            if (std::chrono::steady_clock::now() > deadline) {
                ::close(fd);
                *error = EBUSY;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

// The mode a replacement gets: that of the file it replaces, or the usual
// mode of a new file.
mode_t ModeFor(bool exists, const struct stat& st) {
    if (exists) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// After the rename the new name is in the folder's entries; flushing the
// folder makes that durable too. The file is complete already, so a folder
// that cannot be flushed (some file systems refuse) is no failure.
void SyncFolder(const std::string& target) {
    const std::string folder = FolderOf(target);
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    (void)::fsync(dfd);
    ::close(dfd);
}

}  // namespace

bool ResolveWriteTarget(const std::string& path, std::string* target, int* error) {
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        // Anything but a link (a missing file included) is the end of the
        // chain; errors of the folders on the way show up when writing.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = p;
            return true;
        }
        if (hops == MaxLinks) {
            *error = ELOOP;
            return false;
        }
        std::string link;
        if (!ReadLink(p, static_cast<std::size_t>(st.st_size), &link, error)) return false;
        p = (!link.empty() && link.front() == '/') ? link : FolderOf(p) + link;
    }
}

std::string TemporaryPathFor(const std::string& target) {
    const char* const suffix = ".orvex-tmp";
    std::string name = FileNameOf(target);
    if (1 + name.size() + std::char_traits<char>::length(suffix) > 255) {
        // FNV-1a keeps two long names with the same beginning apart.
        std::uint64_t h = 1469598103934665603ULL;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        name = name.substr(0, 200) + "-" + hex;
    }
    return FolderOf(target) + "." + name + suffix;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, FileWriteError* error) {
    auto fail = [&](FileWriteError::Stage stage, int err) {
        if (error) *error = FileWriteError{stage, err};
        return false;
    };
    std::string target;
    int err = 0;
    if (!ResolveWriteTarget(path, &target, &err)) return fail(FileWriteError::Create, err);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(FileWriteError::Create, EISDIR);
    if (exists && S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) != 0)
        return fail(FileWriteError::Create, errno);

    const std::string tmp = TemporaryPathFor(target);
    const int lockFd = LockTemporaryFile(tmp, &err);
    if (lockFd < 0) return fail(FileWriteError::Create, err);
    // From here on the temporary file is ours until lockFd is closed: it is
    // removed again on every failure, and renamed into place on success.
    auto abandon = [&](FileWriteError::Stage stage, int e) {
        ::unlink(tmp.c_str());
        ::close(lockFd);
        return fail(stage, e);
    };

    // A second descriptor for the data, so that closing it (and seeing the
    // error a close can report) leaves the lock in place until the rename.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return abandon(FileWriteError::Create, errno);
    if (::fchmod(fd, ModeFor(exists, st)) != 0) {
        err = errno;
        ::close(fd);
        return abandon(FileWriteError::Create, err);
    }
    if (!WriteAll(fd, data) || ::fdatasync(fd) != 0) {
        err = errno;
        ::close(fd);
        return abandon(FileWriteError::Write, err);
    }
    if (::close(fd) != 0) return abandon(FileWriteError::Write, errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) return abandon(FileWriteError::Create, errno);
    ::close(lockFd);
    SyncFolder(target);
    return true;
}

}  // namespace platform
