#include "platform/readfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

FileBytes Refused(std::string problem, bool missing = false) {
    FileBytes r;
    r.problem = std::move(problem);
    r.missing = missing;
    return r;
}

// What a path that is no regular file is, for the message.
std::string NotAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

std::string TooLarge(std::size_t maxBytes) { return "is too large (more than " + std::to_string(maxBytes) + " bytes)"; }

}  // namespace

FileBytes ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    // Looked at before opening: opening some devices has effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int e = errno;
        return Refused("cannot be opened (" + std::string(std::strerror(e)) + ")", e == ENOENT);
    }
    if (!S_ISREG(st.st_mode)) return Refused(NotAFile(st.st_mode));
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return Refused(TooLarge(maxBytes));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return Refused("cannot be opened (" + std::string(std::strerror(e)) + ")", e == ENOENT);
    }
    FileBytes r;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refused(NotAFile(st.st_mode));
    }
    // The size is a hint only: sysfs and /proc files say 4096 or 0, and a
    // file may grow while it is read. One byte beyond the limit tells an
    // oversized file from one that just fits.
    r.bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes) + 1);
    std::size_t got = 0;
    int error = 0;
    while (got <= maxBytes) {
        if (got == r.bytes.size()) r.bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(got * 2, 65536)));
        const ssize_t n = ::read(fd, &r.bytes[got], r.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (error != 0) return Refused("cannot be read (" + std::string(std::strerror(error)) + ")");
    if (got > maxBytes) return Refused(TooLarge(maxBytes));
    r.bytes.resize(got);
    r.ok = true;
    return r;
}

std::string FileProblemText(const std::string& path, const FileBytes& read) { return path + " " + read.problem; }

}  // namespace platform
