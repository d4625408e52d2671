// Pictures as frames: damaged and odd files give one clear line, a picture
// becomes the BGR frame a camera delivers, and the camera's pipeline measures
// it (a strip that does not fit is refused as for a camera frame).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdint>
#include <fstream>
#include <memory>

#include "core/konstatyapremenne.h"
#include "core/striptables.h"
#include "source/batch.h"
#include "source/origin.h"
#include "source/picture.h"

namespace {

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "orvex_source_" + std::to_string(::getpid()) + "_" + name;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::uint32_t Crc32(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
    return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG whose header declares width x height, with a few bytes of pixel data
// (the start of a compressed stream) and nothing more.
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    const std::string ihdr = Be32(width) + Be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
           Chunk("IDAT", std::string("\x78\x9c\x63\x00", 4)) + Chunk("IEND", "");
}

std::string Encoded(const QImage& image, const char* format) {
    const std::string path = TempPath("encode.pic");
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string PngOf(const QImage& image) { return Encoded(image, "PNG"); }

// A camera-like picture: every pixel differs, so that every part of the
// compressed data matters.
QImage Busy(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    return image;
}

}  // namespace

TEST(Picture, DamagedAndOddFilesAreRefusedWithAClearLine) {
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::white);
    const std::string png = PngOf(small);
    const std::string jpeg = Encoded(Busy(320, 240), "JPEG");
    const std::string bmp = Encoded(Busy(64, 48), "BMP");
    const std::string fifo = TempPath("fifo.png");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string bytes;   // written to a file, unless path is given
        const char* why;     // part of the message; "" for a picture that loads
        std::string path{};  // an existing path to read instead
    };
    const Case cases[] = {
        {"missing", "", "cannot be opened", TempPath("missing.png")},
        // Refused at once, without opening: nothing would ever come from them.
        {"FIFO", "", "it is a FIFO (named pipe), not a file", fifo},
        {"folder", "", "it is a folder, not a file", ::testing::TempDir()},
        {"device", "", "it is a device, not a file", "/dev/null"},
        {"empty", "", "not a picture"},
        {"text", "pixel,nm\n0,400\n", "not a picture"},
        {"zero size", PngHeaderOnly(0, 0), ""},
        {"huge header", PngHeaderOnly(100000, 100000), "too large (100000x100000"},
        {"wide header", PngHeaderOnly(30000, 1), "too large"},
        {"header without pixels", PngHeaderOnly(640, 480), "damaged"},
        {"cut in half", png.substr(0, png.size() / 2), "damaged"},
        // Qt decodes these without an error, the missing part grey (JPEG) or undefined (BMP).
        {"JPEG cut at 25 %", jpeg.substr(0, jpeg.size() / 4), "incomplete: the JPEG data ends before the end"},
        {"JPEG cut at 40 %", jpeg.substr(0, jpeg.size() * 2 / 5), "premature end of data segment"},
        {"JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2), "incomplete"},
        {"BMP cut at 40 %", bmp.substr(0, bmp.size() * 2 / 5), "incomplete: the BMP holds"},
        // A drawing is no camera picture (and a large one decodes for half a minute).
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
         "in the SVG format, not one a camera saves (PNG, JPEG, BMP"},
        {"one pixel", PngOf(small.copy(0, 0, 1, 1)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.empty() ? WriteFile("odd.png", c.bytes) : c.path;
        const source::PictureResult r = source::LoadPicture(path);
        if (std::string(c.name) == "zero size") {
            // Qt refuses such a header itself or reports 0x0: either way no picture.
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message.find('\n'), std::string::npos);
            continue;
        }
        if (!*c.why) {
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.picture.width, 1);
            EXPECT_EQ(r.picture.bgr.size(), 3u);
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message.rfind("Cannot use the picture " + path + ": ", 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.why), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << "one line: " << r.message;
    }
    ::unlink(fifo.c_str());
    EXPECT_FALSE(source::PictureFromImage(QImage(), "none").ok);
}

TEST(Picture, PngJpegAndBmpAreRead) {
    QImage image(64, 16, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    for (const char* format : {"PNG", "JPEG", "BMP", "PPM"}) {
        SCOPED_TRACE(format);
        // The content decides, not the name: a JPEG saved as ".png" is read too.
        const std::string path = TempPath(std::string("format_") + format + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(path), format));
        const source::PictureResult r = source::LoadPicture(path);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.picture.width, 64);
        EXPECT_EQ(r.picture.height, 16);
        EXPECT_NEAR(r.picture.bgr[0], 200, 3);  // blue first
        EXPECT_NEAR(r.picture.bgr[2], 40, 3);
    }
}

TEST(Picture, BecomesABgrFrameTopRowFirst) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixel(0, 0, qRgba(10, 20, 30, 255));
    image.setPixel(2, 1, qRgba(200, 100, 50, 0));  // transparent: the colour stays
    const source::PictureResult r = source::PictureFromImage(image, "mem");
    ASSERT_TRUE(r.ok);
    const konstatyapremenne::FrameInput in = source::FrameOf(r.picture);
    EXPECT_EQ(in.FW, 3);
    EXPECT_EQ(in.FH, 2);
    ASSERT_EQ(in.size, 18u);
    EXPECT_EQ(in.data[0], 30);  // blue first
    EXPECT_EQ(in.data[1], 20);
    EXPECT_EQ(in.data[2], 10);
    EXPECT_EQ(in.data[15], 50);
    EXPECT_EQ(in.data[17], 200);
}

TEST(Picture, MeasuredByTheCameraPipeline) {
    kp::State st;
    // A 40x20 picture: dark, with a bright red column 12 and a band in rows 5..9.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    for (int y = 5; y < 10; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, x == 12 ? qRgb(250, 40, 10) : qRgb(0, 0, 20));
    const source::PictureResult r = source::PictureFromImage(image, "band");
    ASSERT_TRUE(r.ok);
    storage::ConfigValues v;
    v.leftud = 3;  // positions count from 1: frame column 2
    v.topud = 6;
    v.widthud = 30;
    v.heightud = 5;
    v.nmMin = 400;
    v.nmMax = 700;
    source::PrepareMeasurement(st, v, r.picture.width, r.picture.height);
    EXPECT_EQ(st.videoWidth, 40);
    kp::FrameInput in = source::FrameOf(r.picture);
    const kp::FrameResult out = kp::ProcessFrame(st, in, source::MeasurementChecks(st, false));
    EXPECT_FALSE(out.stripOutside);
    // Strip column 10 is picture column 12 (column 0 is the picture's left edge).
    EXPECT_NEAR(st.spectrum[10][kp::red], 250, 1e-9);
    EXPECT_NEAR(st.spectrum[10][kp::blue], 10, 1e-9);
    EXPECT_NEAR(st.spectrum[9][kp::blue], 20, 1e-9);
    EXPECT_NEAR(st.spectrum[9][kp::red], 0, 1e-9);
    EXPECT_NEAR(kp::ColumnToNm(st, 10), 500, 1e-9);

    // Averaging: the raw values stay, the running filter rises pass by pass.
    source::SpectrumAverage average;
    average.AddCurrent(st);
    const double firstFiltered = st.spectrum[10][kp::filtered];
    kp::ProcessFrame(st, in, source::MeasurementChecks(st, false));
    average.AddCurrent(st);
    ASSERT_EQ(average.Count(), 2);
    const kp::xdata mean = average.Mean();
    ASSERT_EQ(mean.size(), 30u);
    EXPECT_NEAR(mean[10][kp::red], 250, 1e-9);
    EXPECT_NEAR(mean[10][kp::filtered], (firstFiltered + st.spectrum[10][kp::filtered]) / 2, 1e-9);
    EXPECT_GT(st.spectrum[10][kp::filtered], firstFiltered);

    // The same strip on a one-pixel picture does not fit: nothing is read.
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    const source::PictureResult one = source::PictureFromImage(dot, "dot");
    ASSERT_TRUE(one.ok);
    source::PrepareMeasurement(st, v, 1, 1);
    const kp::FrameResult misfit =
        kp::ProcessFrame(st, source::FrameOf(one.picture), source::MeasurementChecks(st, false));
    EXPECT_TRUE(misfit.stripOutside);
    EXPECT_EQ(source::StripOutsideText(st, 1, 1),
              "Strip outside the frame! Frame 1x1 px; strip 30x5 px at left 2, top 5");
}

// Where a spectrum came from and why it may not be saved belong to the state
// that measured it: the command line's or a test's state never sees the
// windows' refusal, and a new state starts with none.
TEST(Origin, BelongsToTheStateThatMeasured) {
    auto windows = std::make_unique<kp::State>(), other = std::make_unique<kp::State>();
    kp::Initialise(*windows);
    kp::Initialise(*other);
    storage::ConfigValues v;
    v.leftud = 3;
    v.topud = 6;
    v.widthud = 30;
    v.heightud = 5;
    v.nmMin = 400;
    v.nmMax = 700;
    source::PrepareMeasurement(*windows, v, 40, 20);
    const source::SpectrumOrigin camera{"0 Camera", "", 40, 20}, dot{"Picture: dot.png", "/tmp/dot.png", 1, 1};

    source::NoteSpectrumComputed(*windows, camera);
    EXPECT_EQ(source::CurrentOrigin(*windows), camera);
    EXPECT_EQ(source::CurrentOrigin(*other), source::SpectrumOrigin{});

    windows->spectrum[3][kp::red] = 99;
    EXPECT_TRUE(source::NoteStripOutside(*windows, dot));
    EXPECT_FALSE(source::NoteStripOutside(*windows, dot));  // said once
    EXPECT_EQ(windows->spectrum[3], kp::SpectrumColumn{});
    EXPECT_EQ(source::ExportRefusal(*windows), source::StripOutsideText(*windows, 1, 1));
    EXPECT_EQ(source::CurrentOrigin(*windows), camera);  // the facts of the frames the data came from
    EXPECT_TRUE(source::ExportRefusal(*other).empty());

    source::NoteSpectrumComputed(*windows, camera);
    EXPECT_TRUE(source::ExportRefusal(*windows).empty());
    EXPECT_TRUE(source::NoteStripOutside(*windows, dot));  // news again after a frame fitted

    kp::Initialise(*windows);
    EXPECT_TRUE(source::ExportRefusal(*windows).empty());
    EXPECT_EQ(source::CurrentOrigin(*windows), source::SpectrumOrigin{});
}
