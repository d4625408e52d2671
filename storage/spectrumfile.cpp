#include "storage/spectrumfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/numfmt.h"
#include "core/striptables.h"

namespace storage {
namespace {

const char* const Times = "\xC3\x97";  // "×" in UTF-8

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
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

WriteResult Failed(const char* operation, int err, const std::string& path) {
    WriteResult r;
    r.ok = false;
    r.message = std::string("Error in file operation ") + operation + ": " + std::strerror(err) + "\n" + path;
    return r;
}

}  // namespace

std::string SpectrumText(const SpectrumHeader& h, const kp::xdata& spectrum,
                         const std::function<double(int)>& columnToNm) {
    std::string out;
    const int lines = std::max(0, std::min(h.stripWidth, static_cast<int>(spectrum.size())));
    out.reserve(200 + static_cast<std::size_t>(lines) * 64);
    out += ";Device: \t" + h.device + "\n";
    out += ";Resolution: \t" + numfmt::IntToStr(h.videoWidth) + Times + numfmt::IntToStr(h.videoHeight) + "\n";
    out += ";Spectra: \t" + numfmt::IntToStr(h.stripWidth) + Times + numfmt::IntToStr(h.stripHeight) + "\n";
    out += ";px\tnm\tB\tG\tR\tmean\tMax\tFiltered\n";
    for (int c = 0; c < lines; ++c) {
        const kp::SpectrumColumn& s = spectrum[static_cast<std::size_t>(c)];
        out += numfmt::Format("%d\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", c, columnToNm(c), s[kp::blue], s[kp::green],
                              s[kp::red], s[kp::mean], s[kp::maximum], s[kp::filtered]);
    }
    return out;
}

std::string SpectrumText(const std::string& device) {
    SpectrumHeader h;
    h.device = device;
    h.videoWidth = kp::videoWidth;
    h.videoHeight = kp::videoHeight;
    h.stripWidth = kp::stripWidth;
    h.stripHeight = kp::stripHeight;
    return SpectrumText(h, kp::spectrum, [](int k) { return kp::ColumnToNm(k); });
}

WriteResult WriteTextFile(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target so that the rename is atomic;
    // creating it fails for the same reasons as creating the target would.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(&tmp[0]);
    if (fd < 0) return Failed("Rewrite", errno, path);
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, text);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return Failed("Write", err, path);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return Failed("Rewrite", err, path);
    }
    return WriteResult{};
}

WriteResult WriteSpectrumText(const std::string& path, const std::string& device) {
    return WriteTextFile(path, SpectrumText(device));
}

std::string ProposedSpectrumFileName(const std::string& extension, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return numfmt::Format("ORVEX-spectra_%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec) +
           extension;
}

std::string ProposedSpectrumFileName(const std::string& extension) {
    return ProposedSpectrumFileName(extension, std::time(nullptr));
}

}  // namespace storage
