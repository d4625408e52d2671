// The spectrum text file, byte for byte, its proposed names and its errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include "core/konstatyapremenne.h"
#include "core/striptables.h"
#include "storage/spectrumfile.h"
#include "tests/storage/tempdir.h"

using namespace storage;

namespace {

// Channel c holds c + 0.5, then five fixed values. The expected texts print these six as B, G, R,
// mean, Max and Filtered, with 100.125 shown as 100.12. The seventh value, 9, appears in no
// column.
kp::xdata Spectrum(int n) {
    kp::xdata s(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) s[c] = {c + 0.5, 12.5, 0, -1.25, 255, 100.125, 9};
    return s;
}

}  // namespace

TEST(SpectrumFile, ContentByteForByte) {
    // The header's third number caps the rows: it is 3 here and 4 channels are given, so only
    // pixels 0 to 2 are written.
    SpectrumHeader h{"0 USB Camera: HD", 1280, 720, 3, 5};
    // The lambda gives each pixel's nm column: pixel 2 is 400 + 2 × 0.5 = 401.00.
    const std::string text = SpectrumText(h, Spectrum(4), [](int c) { return 400.0 + c * 0.5; });
    EXPECT_EQ(text,
              ";Device: \t0 USB Camera: HD\n"
              ";Resolution: \t1280\xC3\x97"
              "720\n"
              ";Spectra: \t3\xC3\x97"
              "5\n"
              ";px\tnm\tB\tG\tR\tmean\tMax\tFiltered\n"
              "0\t400.00\t0.50\t12.50\t0.00\t-1.25\t255.00\t100.12\n"
              "1\t400.50\t1.50\t12.50\t0.00\t-1.25\t255.00\t100.12\n"
              "2\t401.00\t2.50\t12.50\t0.00\t-1.25\t255.00\t100.12\n");
}

TEST(SpectrumFile, NoLineBeyondTheArrayAndPointDecimalsInAnyLocale) {
    // A comma locale (scripts/deps generates it): the file still has points.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
    // Here the header asks for 5 rows but the array holds 2, so only pixels 0 and 1 are written.
    SpectrumHeader h{"cam", 1, 1, 5, 1};
    const std::string text = SpectrumText(h, Spectrum(2), [](int) { return 1234.5; });
    // The C locale comes back before the checks, so no later test runs in the comma locale.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(text.substr(text.rfind("1\t")), "1\t1234.50\t1.50\t12.50\t0.00\t-1.25\t255.00\t100.12\n");
    // There are four header lines and two pixel rows, and none for the three further rows the
    // header asked for.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2);
}

TEST(SpectrumFile, WavelengthsFollowTheCalibrationCheck) {
    kp::State st;
    st.nmMin = 400;
    st.nmMax = 850;
    st.stripWidth = 2;
    st.stripHeight = 1;
    st.videoWidth = 640;
    st.videoHeight = 480;
    st.spectrum = Spectrum(3);
    // Only channel 1 gets a calibrated value, 532.125, which is printed as 532.12 when the check
    // is on. With the check off, the same channel prints 625.00, within nmMin..nmMax.
    st.calibratedNm.fill(0);
    st.calibratedNm[1] = 532.125;
    st.menuChecks.usecalcumn = false;
    EXPECT_NE(SpectrumText(st, "c").find("\n1\t625.00\t"), std::string::npos);
    st.menuChecks.usecalcumn = true;
    EXPECT_NE(SpectrumText(st, "c").find("\n1\t532.12\t"), std::string::npos);
    st.menuChecks.usecalcumn = false;
}

TEST(SpectrumFile, WritingAndItsErrors) {
    TempDir dir;
    const std::string path = dir.path + "/s.txt";
    ASSERT_TRUE(WriteTextFile(path, "new").ok);
    EXPECT_EQ(ReadFile(path), "new");

    const std::string missing = dir.path + "/none/s.txt";
    const WriteResult r = WriteTextFile(missing, "x");
    EXPECT_FALSE(r.ok);
    // A failed open reports the operation and the system's error text, then the path on a line of
    // its own.
    EXPECT_EQ(r.message, "Error in file operation Rewrite: No such file or directory\n" + missing);

    std::filesystem::create_directory(dir.path + "/folder");
    EXPECT_EQ(WriteTextFile(dir.path + "/folder", "x").message,
              "Error in file operation Rewrite: Is a directory\n" + dir.path + "/folder");
    // The folder holds only the subfolder and the written file, so neither failed write left an
    // entry behind.
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"folder", "s.txt"}));

    // Running out of space half-way: the old file stays whole.
    {
        // The limit holds only within this block, and a write past 10 bytes fails with the
        // system's File too large.
        FileSizeLimit limit(10);
        const WriteResult full = WriteTextFile(path, std::string(100, 'x'));
        EXPECT_FALSE(full.ok);
        EXPECT_EQ(full.message, "Error in file operation Write: File too large\n" + path);
    }
    // After the failed rewrite the file still holds its earlier three bytes and the folder gains
    // no entry, so the content was not written over in place.
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(DirEntries(dir.path), (std::vector<std::string>{"folder", "s.txt"}));
}

TEST(SpectrumFile, ProposedNames) {
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t t = 1709802301;  // 2024-03-07 09:05:01 UTC
    // With TZ set to UTC, the name shows the time as given: prefix, date, then hour, minute and
    // second joined by dashes, then the extension passed in.
    EXPECT_EQ(ProposedSpectrumFileName(".txt", t), "ORVEX-spectra_2024-03-07_09-05-01.txt");
    // Fifteen hours later crosses midnight in UTC, so the date moves on by one day and the hour
    // becomes 00.
    EXPECT_EQ(ProposedSpectrumFileName(".png", t + 3600 * 15), "ORVEX-spectra_2024-03-08_00-05-01.png");
    // TZ goes back to what it was, or is removed if it was unset, so later tests see the earlier
    // time zone again.
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
