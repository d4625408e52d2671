// Identification over every real lamp picture found beside the repository:
// each strip the picture allows (3 rows, 10 rows, all rows, and all rows read
// along a slope so that the lines tilt across the strip), each starting scale
// (none, 10 nm off either way, 30 nm off with the dispersion 10 % wrong
// either way), the right lamp and wrong ones. The right lamp must never be
// accepted with a wrong pair and must be accepted in at least 90 % of the
// cases; a wrong lamp must be refused in every case. Prints the table.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/fit.h"
#include "calibration/lamps.h"
#include "calibration/lines.h"
#include "real_spectra.h"

using namespace calibration;

namespace {

// One way of reading a picture into a one-dimensional wave: the picture rows to average, and an
// optional sideways shift spread across those rows.
struct Strip {
    const char* name;
    std::vector<int> rows;
    double tilt = 0;  // columns a line shifts sideways from the first row of the strip to the last
};

// Collects the rows from `from` to `to`, both included, leaving out any row listed in `except`.
// For example, Rows(119, 121, {118, 122}) gives 119, 120, 121, and Rows(123, 132, {118, 122})
// keeps all ten rows.
std::vector<int> Rows(int from, int to, std::vector<int> except = {}) {
    std::vector<int> r;
    for (int y = from; y <= to; ++y)
        if (std::find(except.begin(), except.end(), y) == except.end()) r.push_back(y);
    return r;
}

// Grey mean over the rows; with a slope each row is read shifted sideways
// (linear interpolation), so a line upright in the picture lies tilted in
// the strip.
std::vector<double> WaveOf(const QImage& img, int x0, int x1, const Strip& s) {
    // A strip with no rows gives an empty wave.
    std::vector<double> w;
    if (s.rows.empty()) return w;
    // Rows above the middle row shift one way and rows below shift the other way, so the middle
    // row is read unshifted.
    const double mid = 0.5 * (s.rows.front() + s.rows.back());
    const auto grey = [&img](int x, int y) {
        // Only the column is clamped to the picture, so every row in the strip must lie inside the
        // image.
        const QRgb p = img.pixel(std::clamp(x, 0, img.width() - 1), y);
        return (qRed(p) + qGreen(p) + qBlue(p)) / 3.0;
    };
    for (int x = x0; x <= x1; ++x) {
        double sum = 0;
        for (int y : s.rows) {
            // The shift grows linearly from -tilt/2 on the first row to +tilt/2 on the last. With
            // tilt 3 over rows 81..159 (mid 120), row 81 reads at x-1.5 and row 159 at x+1.5. The
            // max(1, …) keeps a one-row strip from dividing by zero.
            const double at = x + s.tilt * (y - mid) / std::max(1, s.rows.back() - s.rows.front());
            const int i = static_cast<int>(std::floor(at));
            // For at = 10.25, i is 10 and f is 0.25, so the value is 0.75·grey(10) +
            // 0.25·grey(11).
            const double f = at - i;
            sum += (1 - f) * grey(i, y) + f * grey(i + 1, y);
        }
        w.push_back(sum / static_cast<double>(s.rows.size()));
    }
    return w;
}

// The raw intensity column of a recorded spectrum, scaled to 0..255.
std::vector<double> CsvWave(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::vector<double> w;
    // The first line is read and dropped as a header.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string cell;
        std::vector<double> v;
        while (std::getline(ss, cell, ',')) v.push_back(std::atof(cell.c_str()));
        // Rows with fewer than three cells are skipped. A missing file yields an empty wave, and
        // the test then passes over that picture.
        if (v.size() >= 3) w.push_back(255 * v[2]);
    }
    return w;
}

// One test subject: where to find it, how to read it, which lamp it is and where its lines truly
// fall. The wave starts at column x0, so known columns are counted from x0. For example, the
// 302.71 given for henespectrum is a column within 330..645.
struct Picture {
    const char* file;
    int x0, x1;
    std::vector<Strip> strips;  // empty: a recorded one-dimensional spectrum (CSV)
    std::vector<Lamp> lamps;
    std::vector<realspectra::Known> known;  // truth: lines at columns read off the picture
    // Each inner list is a separate wrong lamp to try, and each should be refused.
    std::vector<std::vector<Lamp>> wrong;
    const char* role;    // "tuning" (thresholds chosen on it) or "check" (confirmed on it)
    int truthOrder = 2;  // of the fit through the known lines that judges each pair
};

// `three` and `ten` are the first rows of the 3-row and 10-row strips. `from..to` spans the whole
// picture, and `except` is removed from all four strips. The sloped strip reads all the rows with
// a 3-column tilt.
std::vector<Strip> UsualStrips(int three, int ten, int from, int to, std::vector<int> except = {}) {
    return {{"3 rows", Rows(three, three + 2, except)},
            {"10 rows", Rows(ten, ten + 9, except)},
            {"all rows", Rows(from, to, except)},
            {"sloped", Rows(from, to, except), 3}};
}

// Pictures whose lamps are fluorescent are tried against helium, neon, sodium and argon, one at a
// time. Lamp lists with two entries, such as helium and neon, are merged into one reference list.
std::vector<Picture> Pictures() {
    const std::vector<std::vector<Lamp>> wrongOnFluorescent = {
        {Lamp::Helium}, {Lamp::Neon}, {Lamp::Sodium}, {Lamp::Argon}};
    return {
        {"pointsadded.png",
         0,
         799,
         UsualStrips(119, 123, 81, 159, {118, 122}),
         {Lamp::Fluorescent},
         {{404.6565, 30}, {435.8335, 118.5}, {546.0750, 429.5}, {611.6, 608.5}},
         wrongOnFluorescent,
         "tuning"},
        {"high-pressure-sodium.png",
         0,
         799,
         UsualStrips(119, 123, 81, 159, {118, 122}),
         {Lamp::HighPressureSodium},
         {{404.6565, 95.1}, {435.8335, 181.5}, {546.0750, 470.8}, {576.9610, 551.8}, {579.0670, 556.9}},
         {{Lamp::Helium}},
         "tuning"},
        {"henespectrum.png",
         330,
         645,
         UsualStrips(151, 140, 86, 211, {154}),
         {Lamp::Helium, Lamp::Neon},
         {{388.8648, 11.99}, {447.1479, 75.73}, {501.5678, 132.61}, {640.2248, 274.28}, {667.8277, 302.71}},
         {},
         "tuning",
         3},
        {"test-spectrum-9.png",
         0,
         799,
         UsualStrips(0, 0, 0, 199),
         {Lamp::Fluorescent},
         {{404.6565, 152.6}, {435.8335, 192.65}, {546.0750, 322.0}, {611.6, 395.8}},
         wrongOnFluorescent,
         "check"},
        {"sample-image.png",
         0,
         639,
         UsualStrips(74, 70, 0, 149),
         {Lamp::Fluorescent},
         {{435.8335, 115.3}, {487.7, 153.5}, {546.0750, 194.35}, {611.6, 240.8}},
         wrongOnFluorescent,
         "check"},
        {"fluorescent_lamp_good_calibration.csv",
         0,
         1919,
         {},
         {Lamp::Fluorescent},
         {{404.6565, 337.1}, {435.8335, 468.1}, {546.0750, 927.2}, {611.6, 1197.2}},
         wrongOnFluorescent,
         "check"},
    };
}

// Merges the reference lines of all the given lamps into one list sorted by wavelength. A line
// shared by two lamps appears twice.
std::vector<RefLine> ListOf(const std::vector<Lamp>& lamps) {
    std::vector<RefLine> ref;
    for (Lamp l : lamps) {
        const auto& r = ReferenceLines(l);
        ref.insert(ref.end(), r.begin(), r.end());
    }
    std::sort(ref.begin(), ref.end(), [](const RefLine& a, const RefLine& b) { return a.nm < b.nm; });
    return ref;
}

// Joins the lamp names with "+" for the printed table.
std::string Names(const std::vector<Lamp>& lamps) {
    std::string s;
    for (Lamp l : lamps) s += (s.empty() ? "" : "+") + std::string(LampName(l));
    return s;
}

// Counts per group: cases tried, cases accepted, and accepted cases with at least one wrong pair.
// A case with several bad pairs counts once.
struct Tally {
    int cases = 0, accepted = 0, wrongPairs = 0;
};

}  // namespace

// Each picture expands into strips × five starts × (right lamp plus each wrong lamp) cases. Each
// case is one call of IdentifyFromScaleOrPattern, judged against a polynomial fitted through the
// picture's known lines.
TEST(IdentifyMatrix, RealPicturesRightLampOrRefusalWrongLampRefused) {
    const std::string dir = realspectra::PictureDir();
    // The per-role tallies are only printed. The expectations at the end use the totals over every
    // role.
    std::map<std::string, Tally> right, wrong;  // by role
    Tally rightAll, wrongAll;
    // Counts pictures that produced at least one wave. If none did, the test is skipped after the
    // loop instead of passing on zero cases.
    int pictures = 0;
    std::printf("%-40s %-9s %-16s %-22s %s\n", "picture", "strip", "start", "lamp", "result");
    for (const Picture& p : Pictures()) {
        const std::string path = dir + "/" + p.file;
        std::vector<std::pair<std::string, std::vector<double>>> waves;
        if (p.strips.empty()) {
            std::vector<double> w = CsvWave(path);
            if (!w.empty()) waves.push_back({"recorded", w});
        } else {
            const QImage img(QString::fromStdString(path));
            if (img.isNull()) continue;
            for (const Strip& s : p.strips) waves.push_back({s.name, WaveOf(img, p.x0, p.x1, s)});
        }
        if (waves.empty()) continue;
        ++pictures;
        const int width = p.x1 - p.x0 + 1;
        std::vector<CalPair> known;
        for (const realspectra::Known& k : p.known) known.push_back({k.column, k.nm});
        // The truth is the fit of order truthOrder through the known column and wavelength pairs.
        // Every accepted pair and every starting scale is derived from it.
        const PolyFit truth = FitPolynomial(known, p.truthOrder, width);
        ASSERT_TRUE(truth.ok) << p.file << ": " << truth.message;
        // The mean wavelength step per column over the strip. It sets the pair tolerance below.
        const double perColumn = std::fabs(truth.Evaluate(width - 1) - truth.Evaluate(0)) / (width - 1);
        const double mid = truth.Evaluate(0.5 * (width - 1));
        const double half = 0.5 * std::fabs(truth.Evaluate(width - 1) - truth.Evaluate(0));
        // This offset makes the stretched starts exactly 30 nm off at the end where the truth is
        // highest, and less off elsewhere. For a span of 300 nm, half is 150 and off30 is 15. For
        // x1.1 the error is 15 + 0.1·(truth - mid): 30 nm at the top end and 0 at the bottom.
        const double off30 = 30 - 0.1 * half;
        struct Start {
            const char* name;
            ColumnToNm scale;
        };
        // An empty scale leaves the identification to the pattern of line spacings alone. The ±10
        // nm starts shift the truth evenly across every column.
        const Start starts[] = {
            {"none", {}},
            {"+10 nm", [&truth](double c) { return truth.Evaluate(c) + 10; }},
            {"-10 nm", [&truth](double c) { return truth.Evaluate(c) - 10; }},
            {"30 nm, x1.1", [&truth, mid, off30](double c) { return mid + off30 + 1.1 * (truth.Evaluate(c) - mid); }},
            {"30 nm, x0.9", [&truth, mid, off30](double c) { return mid - off30 + 0.9 * (truth.Evaluate(c) - mid); }},
        };
        for (const auto& [stripName, wave] : waves) {
            // Lines are found once per wave and shared by every start and every lamp tried on it.
            const std::vector<Line> lines = FindLines(wave.data(), static_cast<int>(wave.size()));
            if (std::getenv("ORVEX_PRINT_LINES"))
                for (const Line& l : lines)
                    std::printf("  line %s %s %.2f h %.1f fwhm %.1f%s\n", p.file, stripName.c_str(), l.centre, l.height,
                                l.fwhm, l.saturated ? " saturated" : "");
            IdentifyOptions o;
            o.columns = width;
            for (const Start& start : starts) {
                // The right lamp set always comes first (index 0), followed by each wrong set as
                // its own case.
                std::vector<std::vector<Lamp>> lamps = {p.lamps};
                lamps.insert(lamps.end(), p.wrong.begin(), p.wrong.end());
                for (std::size_t li = 0; li < lamps.size(); ++li) {
                    const bool isRight = li == 0;
                    const Identification id = IdentifyFromScaleOrPattern(lines, ListOf(lamps[li]), o, start.scale);
                    std::string result;
                    // The map entry for a role is created on first use with zero counts.
                    Tally& t = isRight ? right[p.role] : wrong[p.role];
                    Tally& all = isRight ? rightAll : wrongAll;
                    ++t.cases;
                    ++all.cases;
                    if (id.ok) {
                        ++t.accepted;
                        ++all.accepted;
                        int bad = 0;
                        std::string badText;
                        for (const LineMatch& m : id.matches) {
                            // A pair is wrong when the truth puts its line
                            // more than about one column (at least 1.2 nm)
                            // from the wavelength it was given; the peak of a
                            // phosphor band or a blend may stray further.
                            const double e = truth.Evaluate(m.column) - m.nm;
                            // For example, with 1.4 nm per column an atomic line may be 1.68 nm
                            // off, and a band or blend 2.1 nm.
                            const double tol =
                                m.atomic ? std::max(1.2, 1.2 * perColumn) : std::max(2.0, 1.5 * perColumn);
                            if (std::fabs(e) > tol) {
                                ++bad;
                                char buf[64];
                                std::snprintf(buf, sizeof buf, " %.2f@%.1f(%+.1f)", m.nm, m.column, e);
                                badText += buf;
                            }
                        }
                        char buf[96];
                        std::snprintf(buf, sizeof buf, "accepted, %zu pairs", id.matches.size());
                        result = buf;
                        // Wrong pairs are tallied only for the right lamp. For a wrong lamp, being
                        // accepted at all is the failure.
                        if (isRight && bad > 0) {
                            ++t.wrongPairs;
                            ++all.wrongPairs;
                            result += ", WRONG:" + badText;
                        }
                        if (!isRight) result += " (WRONG LAMP ACCEPTED)";
                    } else {
                        // The reason is cut to 160 characters to keep one table row per case.
                        result = "refused: " + id.message.substr(0, 160);
                    }
                    std::printf("%-40s %-9s %-16s %-22s %s\n", p.file, stripName.c_str(), start.name,
                                Names(lamps[li]).c_str(), result.c_str());
                    // With this variable set, each case also prints its fit figures. The matched
                    // pairs are then refitted at orders 1 to 3 to compare their leave-one-out
                    // errors.
                    if (std::getenv("ORVEX_PRINT_MATCHES")) {
                        std::printf(
                            "    order %d, leave-one-out %.3f nm rms, %.3f worst; %.2f, %.2f units; explained %.2f:",
                            id.order, id.check.rms, id.check.worst, id.looRmsUnits, id.looWorstUnits, id.explained);
                        for (const LineMatch& m : id.matches)
                            std::printf(" %.2f@%.1f(%+.2f%s%s)", m.nm, m.column, m.looResidual, m.anchor ? "A" : "",
                                        m.blend ? "B" : "");
                        std::printf("\n");
                        std::vector<CalPair> pairs;
                        for (const LineMatch& m : id.matches) pairs.push_back({m.column, m.nm});
                        for (int order = 1; order <= 3; ++order) {
                            const PolyFit f = FitPolynomial(pairs, order, width);
                            std::printf("    order %d: ok %d, leave-one-out %.3f nm (%d)\n", order, f.ok, f.check.rms,
                                        f.check.checkable);
                        }
                    }
                }
            }
        }
    }
    if (pictures == 0) GTEST_SKIP() << "no real lamp picture at " << dir << " (set ORVEX_REAL_SPECTRA)";
    for (const auto& [role, t] : right)
        std::printf("right lamp, %s pictures: %d cases, %d accepted, %d with a wrong pair\n", role.c_str(), t.cases,
                    t.accepted, t.wrongPairs);
    for (const auto& [role, t] : wrong)
        std::printf("wrong lamps, %s pictures: %d cases, %d accepted\n", role.c_str(), t.cases, t.accepted);
    EXPECT_EQ(rightAll.wrongPairs, 0);
    // Refusals count as cases but not as acceptances. For example, 100 cases need at least 90
    // accepted.
    EXPECT_GE(rightAll.accepted, 0.9 * rightAll.cases);
    // A wrong lamp must be refused from every strip and every start.
    EXPECT_EQ(wrongAll.accepted, 0);
}
