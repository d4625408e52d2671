// The series library: bands of a spectrum, the sampler, the trigger with its
// ring of samples before the crossing, and the rows of the files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "series/series.h"
#include "tests/support/allocations.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

series::Band MakeBand(double lo, double hi, series::BandKind kind) { return series::Band{"b", lo, hi, kind}; }

}  // namespace

TEST(Bands, ValuesOfEachKindSkipUndefinedColumnsAndAnEmptyRangeIsUndefined) {
    // Columns at 500, 502, ... 510 nm.
    const std::vector<double> nm{500, 502, 504, 506, 508, 510};
    const std::vector<double> values{1, 3, kNaN, 7, 2, 100};
    const std::vector<double> falling{510, 508, 506, 504, 502, 500};
    struct Case {
        double lo, hi;
        series::BandKind kind;
        const std::vector<double>* nm;
        double expected;  // NaN: undefined
    };
    using K = series::BandKind;
    const Case cases[] = {
        {501, 509, K::Peak, &nm, 7},
        {501, 509, K::Mean, &nm, (3 + 7 + 2) / 3.0},
        // Trapezoids 502..506 (joining across the undefined 504) and 506..508.
        {501, 509, K::Integral, &nm, 0.5 * (3 + 7) * 4 + 0.5 * (7 + 2) * 2},
        {500, 500, K::Mean, &nm, 1},  // the edges belong to the band
        {503, 505, K::Peak, &nm, kNaN},
        {600, 700, K::Mean, &nm, kNaN},
        // A flipped scale: 508, 504 and 502 nm fall in the band.
        {501, 509, K::Integral, &falling, 0.5 * (3 + 7) * 4 + 0.5 * (7 + 2) * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " " + series::KindName(c.kind));
        const double v = series::BandValue(MakeBand(c.lo, c.hi, c.kind), c.nm->data(), values.data(), values.size());
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << v;
        else
            EXPECT_NEAR(v, c.expected, 1e-12);
    }
}

TEST(Bands, ParseReadsBackItsTextAndRefusesBadOnes) {
    const series::BandParse p = series::ParseBand("dye_1=560.5:570:integral");
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_EQ(p.band.name, "dye_1");
    EXPECT_EQ(p.band.lo, 560.5);
    EXPECT_EQ(p.band.hi, 570);
    EXPECT_EQ(p.band.kind, series::BandKind::Integral);
    EXPECT_EQ(series::BandText(p.band), "dye_1=560.5:570:integral");
    EXPECT_EQ(series::ParseBand("a=1:2").band.kind, series::BandKind::Mean);
    struct Bad {
        const char* text;
        const char* part;
    };
    const Bad bad[] = {
        {"a=1:2:median", "unknown kind 'median'"},
        {"a=570:560", "LO must be below HI"},
        {"a=5:5", "LO must be below HI"},
        {"a=x:2", "LO and HI are wavelengths"},
        {"a=1,5:2", "LO and HI"},
        {"=1:2", "the name"},
        {"a b=1:2", "the name"},
        {"a=1", "NAME=LO:HI"},
        {"a1:2", "NAME=LO:HI"},
        {"a=1:2:peak:x", "NAME=LO:HI"},
        {"a=nan:2", "LO and HI"},
    };
    for (const Bad& b : bad) {
        const series::BandParse r = series::ParseBand(b.text);
        EXPECT_FALSE(r.ok) << b.text;
        EXPECT_NE(r.message.find(b.part), std::string::npos) << r.message;
    }
}

TEST(Sampler, EveryKFramesAndEveryTSecondsWithoutDrift) {
    series::Sampler frames = series::Sampler::EveryFrames(3);
    std::vector<long> taken;
    for (long f = 0; f < 10; ++f)
        if (frames.Take(f, f * 0.1)) taken.push_back(f);
    EXPECT_EQ(taken, (std::vector<long>{0, 3, 6, 9}));

    // Frames at 0.3 s apart from 10 s on, every second: the first frame at or
    // after 11, 12, 13 ... s; a late frame (13.9) does not move the rhythm.
    series::Sampler seconds = series::Sampler::EverySeconds(1);
    const std::vector<double> times{10.0, 10.3, 10.6, 10.9, 11.2, 11.5, 11.8, 12.1, 13.9, 14.0, 14.2, 15.0};
    std::vector<double> at;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (seconds.Take(static_cast<long>(i), times[i])) at.push_back(times[i]);
    EXPECT_EQ(at, (std::vector<double>{10.0, 11.2, 12.1, 13.9, 14.0, 15.0}));
}

namespace {

// Offers values (one band) at one frame per second and returns what was
// written, by frame, in order.
struct Offered {
    std::vector<long> written;
    std::vector<double> spectra;  // the first spectrum value of each written sample
    long stoppedAt = -1;
};

Offered Offer(series::Trigger& t, const std::vector<double>& values) {
    Offered r;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double spectrum[2] = {static_cast<double>(i) * 10, 0};
        const series::Sample s{static_cast<double>(i), static_cast<long>(i), &values[i], spectrum};
        const auto write = [&r](const series::Sample& w) {
            r.written.push_back(w.frame);
            r.spectra.push_back(w.spectrum ? w.spectrum[0] : kNaN);
        };
        switch (t.Offer(s)) {
            case series::Trigger::Action::Hold:
                break;
            case series::Trigger::Action::Fired:
                t.Drain(write);
                write(s);
                break;
            case series::Trigger::Action::Write:
                write(s);
                break;
            case series::Trigger::Action::Stop:
                r.stoppedAt = static_cast<long>(i);
                return r;
        }
    }
    return r;
}

}  // namespace

TEST(Trigger, FiresAtTheCrossingWithTheSamplesBeforeItAndStops) {
    struct Case {
        const char* name;
        series::TriggerSpec crossing;
        int pre;
        double duration;
        bool stopOnReturn;
        std::vector<double> values;
        std::vector<long> written;
        long stoppedAt;
    };
    const double n = kNaN;
    const Case cases[] = {
        // Rising above 5 at frame 4; three frames before it; to the end.
        {"rising", {"b", true, 5}, 3, 0, false, {1, 2, 3, 4, 6, 7, 2}, {1, 2, 3, 4, 5, 6}, -1},
        // Fewer frames before the crossing than asked for: those there are.
        {"short pre", {"b", true, 5}, 10, 0, false, {1, 9, 9}, {0, 1, 2}, -1},
        // A band that starts beyond the level has not crossed it; an
        // undefined value neither arms nor fires (but is a sample before it).
        {"starts beyond", {"b", false, 5}, 1, 0, false, {2, 1, n, 8, n, 4, 3}, {4, 5, 6}, -1},
        // Stops two seconds after the crossing.
        {"duration", {"b", true, 5}, 0, 2, false, {0, 9, 9, 9, 9, 9}, {1, 2, 3}, 4},
        // Stops when the band crosses back.
        {"return", {"b", true, 5}, 1, 0, true, {0, 0, 9, 9, 1, 9}, {1, 2, 3}, 4},
        // Never crosses: nothing written.
        {"never", {"b", true, 50}, 2, 0, false, {0, 9, 9}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        series::Trigger t;
        t.Configure(c.crossing, 0, c.pre, 1, 2, c.duration, c.stopOnReturn);
        const Offered r = Offer(t, c.values);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(r.stoppedAt, c.stoppedAt);
        // The ring gives back each sample's own spectrum.
        for (std::size_t i = 0; i < r.written.size(); ++i)
            EXPECT_EQ(r.spectra[i], static_cast<double>(r.written[i]) * 10);
    }
}

TEST(Files, HeaderRowsAndJsonWriteUndefinedValuesAsEmptyFieldsAndNull) {
    const std::vector<series::Band> bands{{"a", 1, 2, series::BandKind::Mean}, {"b", 3, 4, series::BandKind::Peak}};
    EXPECT_EQ(series::SeriesHeader("# mode: absorbance\n", bands), "# mode: absorbance\ntime_s,frame,a,b\n");
    const double nm[2] = {400, 400.5};
    EXPECT_EQ(series::WaterfallHeader("", nm, 2), "time_s,frame,400.0000,400.5000\n");
    std::string row = "x";
    const double values[2] = {kNaN, 0.5};
    series::AppendRow(row, 1.25, 7, values, 2);
    EXPECT_EQ(row, "x1.250000,7,,0.500000\n");
    std::string json;
    series::AppendJsonLine(json, 0, 0, values, 2, "absorbance", nm);
    EXPECT_EQ(json,
              "{\"mode\":\"absorbance\",\"nm\":[400.0000,400.5000],\"time_s\":0.000000,\"frame\":0,"
              "\"values\":[null,0.500000]}\n");
}

TEST(Trigger, TheFramePathAllocatesNothingOnceSized) {
    // The ring is sized once; a long wait for the crossing reuses it, and a
    // row is written into a string that keeps its capacity.
    series::Trigger t;
    t.Configure({"b", true, 5}, 0, 100, 1, 1000, 0, false);
    std::vector<double> spectrum(1000, 1.0), nm(1000);
    for (std::size_t i = 0; i < nm.size(); ++i) nm[i] = 400 + 0.3 * static_cast<double>(i);
    const series::Band band{"b", 450, 500, series::BandKind::Integral};
    series::Sampler sampler = series::Sampler::EverySeconds(0.5);
    std::string row;
    row.reserve(1 << 16);
    const long before = orvex_test::Allocations();
    for (long i = 0; i < 5000; ++i) {
        double value = series::BandValue(band, nm.data(), spectrum.data(), spectrum.size());
        value = 0;  // stays below the level
        const series::Sample s{static_cast<double>(i) * 0.1, i, &value, spectrum.data()};
        if (!sampler.Take(i, s.time)) continue;
        ASSERT_EQ(t.Offer(s), series::Trigger::Action::Hold);
        row.clear();
        series::AppendRow(row, s.time, i, spectrum.data(), spectrum.size());
    }
    EXPECT_EQ(orvex_test::Allocations(), before);
    long count = 0, first = -1;
    t.Drain([&](const series::Sample& s) {
        if (first < 0) first = s.frame;
        ++count;
    });
    EXPECT_EQ(count, 100);
    EXPECT_EQ(first, 4500);  // every fifth frame sampled: the last 100 samples
}
