// The committed mean waves are what the pictures give: re-extracted with
// QImage when the pictures are found beside the repository.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <cstdlib>
#include <string>

#include "real_spectra.h"

// Each fixture must hold, for every column x0..x1, the mean over rows row0..row1 of each pixel's
// grey level, to within 0.001.
TEST(Fixtures, MatchThePictures) {
    const std::string dir = realspectra::PictureDir();
    // Without the picture folder the test is skipped, not failed, and the committed fixtures stand
    // unchecked.
    if (!QFileInfo(QString::fromStdString(dir)).isDir())
        GTEST_SKIP() << "the real-spectrum pictures are not at " << dir
                     << " (set ORVEX_REAL_SPECTRA to their folder); the committed fixtures are used as they are";
    struct Case {
        const char* fixture;
        const char* picture;
        // Both bounds are inclusive, for rows and for columns alike.
        int row0, row1, x0, x1;
    };
    const Case cases[] = {
        {"cfl-pointsadded.txt", "pointsadded.png", 119, 121, 0, 799},
        {"hps.txt", "high-pressure-sodium.png", 119, 121, 0, 799},
        {"hene.txt", "henespectrum.png", 130, 153, 330, 645},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QImage img(QString::fromStdString(dir + "/" + c.picture));
        ASSERT_FALSE(img.isNull());
        const std::vector<double> wave = realspectra::LoadWave(c.fixture);
        // There is one value per column, both ends included: 645 - 330 + 1 = 316 for the third
        // case.
        ASSERT_EQ(wave.size(), static_cast<std::size_t>(c.x1 - c.x0 + 1));
        for (int x = c.x0; x <= c.x1; ++x) {
            double sum = 0;
            for (int y = c.row0; y <= c.row1; ++y) {
                const QRgb p = img.pixel(x, y);
                // The grey level is the plain mean of red, green and blue, with no weighting.
                sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
            }
            // The sum is divided by the row count, which is 3 for rows 119..121.
            ASSERT_NEAR(wave[static_cast<std::size_t>(x - c.x0)], sum / (c.row1 - c.row0 + 1), 0.001) << "column " << x;
        }
    }
}
