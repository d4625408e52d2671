// One-off tool: prints the mean wave of a picture, one value per column, as the
// grey mean (r + g + b) / 3 averaged over rows row0..row1 (inclusive) and
// columns x0..x1. Used to make the fixtures under tests/calibration/data.
// Build: g++ -O2 -fPIC meanwave.cpp $(pkg-config --cflags --libs Qt5Gui) -o meanwave
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: meanwave picture row0 row1 [x0 x1]\n");
        return 2;
    }
    QImage img(QString::fromLocal8Bit(argv[1]));
    if (img.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int r0 = std::atoi(argv[2]), r1 = std::atoi(argv[3]);
    const int x0 = argc > 5 ? std::atoi(argv[4]) : 0, x1 = argc > 5 ? std::atoi(argv[5]) : img.width() - 1;
    if (r0 < 0 || r1 >= img.height() || r0 > r1 || x0 < 0 || x1 >= img.width() || x0 > x1) {
        std::fprintf(stderr, "rows or columns outside the %dx%d picture\n", img.width(), img.height());
        return 1;
    }
    for (int x = x0; x <= x1; ++x) {
        double s = 0;
        for (int y = r0; y <= r1; ++y) {
            const QRgb p = img.pixel(x, y);
            s += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        }
        std::printf("%.3f\n", s / (r1 - r0 + 1));
    }
    return 0;
}
