// Mean waves of real lamp spectra (tests/calibration/data, see the README
// there) and the expectations the calibration tests hold them to.
//
// A picture whose licence keeps it out of this repository is read where the
// pictures lie beside it (ORVEX_REAL_SPECTRA, or ../shared/data/real-spectra);
// without it its wave is empty and the tests that need it skip.
#pragma once

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/lamps.h"

namespace realspectra {

inline std::string PictureDir() {
    if (const char* env = std::getenv("ORVEX_REAL_SPECTRA")) return env;
    return ORVEX_REAL_SPECTRA_DIR;
}

// The grey mean (r + g + b) / 3 of rows row0..row1 in columns x0..x1 of a
// picture in PictureDir(); empty when the picture is not there.
inline std::vector<double> MeanWaveOf(const std::string& picture, int row0, int row1, int x0, int x1) {
    const QImage img(QString::fromStdString(PictureDir() + "/" + picture));
    std::vector<double> w;
    if (img.isNull() || img.width() <= x1 || img.height() <= row1) return w;
    for (int x = x0; x <= x1; ++x) {
        double sum = 0;
        for (int y = row0; y <= row1; ++y) {
            const QRgb p = img.pixel(x, y);
            sum += (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
        }
        w.push_back(sum / (row1 - row0 + 1));
    }
    return w;
}

// Waves read from their picture at test time rather than committed.
constexpr const char* kPictureOnly = "test-spectrum-9.png";

inline std::vector<double> LoadWave(const std::string& name) {
    if (name == kPictureOnly) return MeanWaveOf(name, 0, 0, 0, 799);
    std::vector<double> w;
    std::ifstream in(std::string(ORVEX_CAL_FIXTURES) + "/" + name);
    double v = 0;
    while (in >> v) w.push_back(v);
    return w;
}

struct Known {
    double nm;      // reference wavelength
    double column;  // where the line is in the wave (as stated by the source or read off the picture)
};

struct Spectrum {
    const char* file;
    std::vector<calibration::Lamp> lamps;
    std::vector<Known> known;        // lines identification must find, within 2 columns
    std::vector<double> calibrate;   // nm of the lines the accuracy scale is made from
    std::vector<double> atomic;      // nm of the atomic lines read back on that scale
    std::vector<double> phosphor;    // nm of phosphor bands read back (reported, looser limit)
    calibration::ColumnToNm stated;  // the source's own calibration, as a starting scale
    double atomicRms = 0.3, atomicWorst = 0.6, phosphorWorst = 1.0;  // the limits the read-back must meet
};

inline std::vector<calibration::RefLine> Reference(const Spectrum& s) {
    std::vector<calibration::RefLine> ref;
    for (calibration::Lamp l : s.lamps) {
        const auto& r = calibration::ReferenceLines(l);
        ref.insert(ref.end(), r.begin(), r.end());
    }
    return ref;
}

inline std::vector<Spectrum> Spectra() {
    using calibration::Lamp;
    return {
        // Compact fluorescent lamp, 800 columns, PySpectrometer2 (pointsadded.png).
        {"cfl-pointsadded.txt",
         {Lamp::Fluorescent},
         {{404.6565, 30}, {435.8335, 118}, {546.0750, 430}, {611.6, 608}, {631.0, 663}},
         {404.6565, 435.8335, 546.0750, 611.6},
         {576.9610},
         {487.7, 587.6, 631.0},
         [](double x) { return 394.9 + 0.352 * x - 5.968e-6 * x * x + 1.96e-8 * x * x * x; }},
        // High-pressure sodium lamp (Na with Hg), same camera (high-pressure-sodium.png).
        {"hps.txt",
         {Lamp::HighPressureSodium},
         {{435.8335, 182}, {546.0750, 471}, {576.9610, 552}, {579.0670, 557}},
         // The weak line near 404.66 lies 1.8 nm off the straight scale the
         // other lines follow to 0.1 nm: it is left unnamed, so not used.
         {435.8335, 546.0750, 579.0670},
         {576.9610, 568.8205},
         {},
         // Two-point scale from the picture's labels: 437.63 nm at column 182, 546.6 nm at 472.
         [](double x) { return 437.63 + (x - 182) * (546.6 - 437.63) / (472 - 182); }},
        // He-Ne discharge tube, camera preview at half scale (henespectrum.png).
        {"hene.txt",
         {Lamp::Helium, Lamp::Neon},
         {{388.8648, 12}, {447.1479, 76}, {501.5678, 133}, {640.2248, 274}, {667.8277, 303}},
         {388.8648, 447.1479, 501.5678, 640.2248, 667.8277},
         {471.3146, 492.1931, 594.4834, 602.9997, 609.6163, 614.3063, 621.7281, 626.6495, 633.4428, 650.6528, 659.8953},
         {},
         [](double x) { return 405 + (x - 31) * (633.0 - 405.0) / (270 - 31); }},
        // Public Lab test spectrum 9, a fluorescent lamp with an exact linear
        // scale; its licence keeps it beside the repository, not in it.
        {kPictureOnly,
         {Lamp::Fluorescent},
         {{404.6565, 153}, {435.8335, 193}, {487.7, 255}, {611.6, 396}},
         {404.6565, 435.8335, 546.0750, 611.6},
         {},
         {487.7, 543.5, 587.6},
         [](double x) { return 269.089 + 0.8628686 * x; },
         // 0.86 nm per column: Hg 576.96 and 579.07 are one line here (named
         // as their blend, so no atomic line is left to read back), and Hg
         // 546.07 is clipped and blended with Tb 543.5, so less is expected.
         0.5,
         0.5,
         2.0},
    };
}

}  // namespace realspectra
