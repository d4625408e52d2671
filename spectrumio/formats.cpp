#include "spectrumio/formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numfmt.h"
#include "platform/readfile.h"
#include "spectrumio/facts.h"

namespace spectrumio {
namespace {

// Fixed decimals: enough for a wavelength, and for the fractions that
// averaging leaves in the levels.
std::string Nm(double x) { return numfmt::Format("%.4f", x); }
std::string Level(double x) { return numfmt::Format("%.6f", x); }
// A level that is not a number (a column that was not measured) is an empty
// cell: spreadsheets and pandas read it as missing.
std::string Cell(double x) { return std::isfinite(x) ? Level(x) : std::string(); }
std::string Pixel(double x) {
    return x == std::floor(x) && std::fabs(x) < 1e9 ? numfmt::IntToStr(static_cast<std::int64_t>(x))
                                                    : numfmt::Format("%.3f", x);
}

// A value on one line of a file: no line end, tab or other control character.
std::string OneLine(std::string s) { return PrintableText(std::move(s)); }

// A JCAMP-DX label's value: one line, and no "$$", which would start a
// comment and hide the rest of the value from readers.
std::string LabelValue(std::string s) {
    s = OneLine(std::move(s));
    for (std::size_t p = s.find("$$"); p != std::string::npos; p = s.find("$$", p + 2)) s.insert(p + 1, " ");
    return s;
}

std::string LabelOf(const std::string& key) {
    std::string l;
    for (char c : key) l += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return l;
}

// The JCAMP factors: every number of the data block is an integer times them.
constexpr double XFactor = 1e-6;
constexpr double YFactor = 1e-6;
std::string Scaled(double v, double factor) { return numfmt::IntToStr(numfmt::Round(v / factor)); }

// One point of the JCAMP data block.
struct XY {
    double x, y;
};

// JCAMP-DX keeps every line within 80 characters.
constexpr std::size_t MaxLine = 80;

// Evenly spaced and complete: each line the abscissa of its first value,
// then as many values as fit.
void AppendXyData(std::string& out, const std::vector<XY>& points) {
    out += "##XYDATA=(X++(Y..Y))\n";
    std::size_t i = 0;
    while (i < points.size()) {
        std::string line = Scaled(points[i].x, XFactor);
        std::size_t j = i;
        for (; j < points.size(); ++j) {
            const std::string y = " " + Scaled(points[j].y, YFactor);
            if (j > i && line.size() + y.size() > MaxLine) break;
            line += y;
        }
        out += line + "\n";
        i = j;
    }
}

// Unevenly spaced (a calibration curve) or with undefined values: one pair
// per line, every point at its own wavelength, "?" where the value is
// undefined. (XY..XY) under ##PEAK TABLE is the table form that JCAMP-DX
// readers take the pairs of; ##XYPOINTS, meant for it, is skipped by some.
void AppendXyTable(std::string& out, const std::vector<XY>& points) {
    out += "##PEAK TABLE=(XY..XY)\n";
    for (const XY& p : points)
        out += Scaled(p.x, XFactor) + ", " + (std::isfinite(p.y) ? Scaled(p.y, YFactor) : std::string("?")) + "\n";
}

// A label line, continued on further lines at blanks where it is longer
// than a JCAMP-DX line may be (a value runs on up to the next label). A
// continued line never starts with "#", which could read as a label.
void AppendLabel(std::string& out, const std::string& label, const std::string& value) {
    std::string line = "##" + label + "=";
    std::size_t pos = 0;
    const auto breakable = [&value](std::size_t at) {
        return at < value.size() && value[at] == ' ' && (at + 1 >= value.size() || value[at + 1] != '#');
    };
    while (line.size() < MaxLine && line.size() + (value.size() - pos) > MaxLine) {
        // The last blank that leaves the line within the limit, else the first after it.
        std::size_t cut = pos + (MaxLine - line.size());
        while (cut > pos && !breakable(cut)) --cut;
        if (cut == pos) {
            cut = pos + (MaxLine - line.size());
            while (cut < value.size() && !breakable(cut)) ++cut;
        }
        if (cut >= value.size()) break;
        out += line + value.substr(pos, cut - pos) + "\n";
        line.clear();
        pos = cut + 1;
    }
    out += line + value.substr(pos) + "\n";
}

// The JCAMP name of the unit of an extra column, and the factor from the
// column's values to the file's: JCAMP-DX gives transmittance as a fraction.
struct YUnit {
    const char* name;
    double scale;
};
YUnit UnitOf(const ExtraColumn* extra) {
    if (!extra) return {"ARBITRARY UNITS", 1};
    return {extra->jcampUnits.c_str(), extra->jcampScale};
}

bool ParseNumber(std::string_view s, double& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

std::vector<std::string_view> Split(std::string_view line, char sep) {
    std::vector<std::string_view> f;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = line.find(sep, start);
        f.push_back(line.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return f;
        start = p + 1;
    }
}

ReadResult Refused(const std::string& why) {
    ReadResult r;
    r.message = why;
    return r;
}

bool Rising(const std::vector<double>& x) {
    if (x.size() < 2) return false;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] > x[i - 1])) return false;
    return true;
}

}  // namespace

std::string CsvFactLines(const Facts& facts) {
    std::string out;
    for (const auto& [key, value] : facts) out += "# " + key + ": " + OneLine(value) + "\n";
    return out;
}

std::string CsvText(const Facts& facts, const Rows& rows, const ExtraColumn* extra) {
    std::string out;
    out.reserve(1024 + rows.size() * 112);
    out += CsvFactLines(facts);
    out += "pixel,nm,blue,green,red,mean,max,filtered";
    out += extra ? "," + extra->name + "\n" : "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        out += Pixel(r.pixel) + "," + Nm(r.nm) + "," + Cell(r.blue) + "," + Cell(r.green) + "," + Cell(r.red) + "," +
               Cell(r.mean) + "," + Cell(r.max) + "," + Cell(r.filtered);
        if (extra) {
            out += ",";
            // Only a finite value is written: a spreadsheet reads an empty cell as missing.
            if (i < extra->values.size() && extra->values[i] && std::isfinite(*extra->values[i]))
                out += Level(*extra->values[i]);
        }
        out += "\n";
    }
    return out;
}

bool EvenlySpaced(const Rows& rows) {
    if (rows.size() < 2) return true;
    const double step = (rows.back().nm - rows.front().nm) / static_cast<double>(rows.size() - 1);
    if (step == 0) return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::fabs(rows[i].nm - (rows.front().nm + step * static_cast<double>(i))) > std::fabs(step) * 1e-6)
            return false;
    return true;
}

std::string JcampText(const JcampHeader& header, const Facts& facts, const Rows& rows, const ExtraColumn* extra) {
    // The data: the mean wave, or the extra column's values, NaN where one
    // is undefined (written as "?", so a reader sees a gap at its wavelength
    // rather than a made-up number).
    const YUnit unit = UnitOf(extra);
    std::vector<XY> points;
    points.reserve(rows.size());
    bool gaps = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!extra && std::isfinite(rows[i].mean)) {
            points.push_back({rows[i].nm, rows[i].mean});
        } else if (extra && i < extra->values.size() && extra->values[i] && std::isfinite(*extra->values[i])) {
            points.push_back({rows[i].nm, *extra->values[i] * unit.scale});
        } else {
            points.push_back({rows[i].nm, std::nan("")});
            gaps = true;
        }
    }
    const bool even = !gaps && EvenlySpaced(rows);

    std::string out;
    out.reserve(4096 + points.size() * 24);
    out += "##TITLE=" + LabelValue(header.title) + "\n";
    out += "##JCAMP-DX=5.01\n";
    out += "##DATA TYPE=UV/VIS SPECTRUM\n";
    out += even ? "##DATA CLASS=XYDATA\n" : "##DATA CLASS=PEAK TABLE\n";
    out += "##ORIGIN=ORVEX\n";
    AppendLabel(out, "OWNER", LabelValue(header.owner.empty() ? std::string("unknown") : header.owner));
    std::tm utc{};
    gmtime_r(&header.when, &utc);
    out += numfmt::Format("##LONGDATE=%04d/%02d/%02d %02d:%02d:%02d +0000\n", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (!header.system.empty()) AppendLabel(out, "SPECTROMETER/DATA SYSTEM", LabelValue(header.system));
    for (const auto& [key, value] : facts) AppendLabel(out, "$ORVEX " + LabelOf(key), LabelValue(value));
    if (extra)
        AppendLabel(
            out, "$ORVEX DATA",
            LabelValue(extra->name) + (unit.scale != 1 ? " / 100 (a fraction, as JCAMP-DX gives transmittance)" : ""));
    if (!even)
        AppendLabel(out, "$ORVEX POINTS",
                    "one per row: the wavelength of the row and its value, ? where the value is undefined");
    out += "##XUNITS=NANOMETERS\n";
    out += std::string("##YUNITS=") + unit.name + "\n";
    const double firstX = points.empty() ? 0 : points.front().x, lastX = points.empty() ? 0 : points.back().x;
    bool anyY = false;
    double minY = 0, maxY = 0;
    for (const XY& p : points) {
        if (!std::isfinite(p.y)) continue;
        minY = anyY ? std::min(minY, p.y) : p.y;
        maxY = anyY ? std::max(maxY, p.y) : p.y;
        anyY = true;
    }
    // The header values are the ones the data block gives after scaling.
    const auto x = [](double v) { return numfmt::Format("%.6f", numfmt::Round(v / XFactor) * XFactor); };
    const auto y = [](double v) {
        return std::isfinite(v) ? numfmt::Format("%.6f", numfmt::Round(v / YFactor) * YFactor) : std::string("?");
    };
    out += "##FIRSTX=" + x(firstX) + "\n";
    out += "##LASTX=" + x(lastX) + "\n";
    if (points.size() > 1 && even)
        out += "##DELTAX=" + numfmt::Format("%.9f", (lastX - firstX) / static_cast<double>(points.size() - 1)) + "\n";
    out += "##FIRSTY=" + y(points.empty() ? 0 : points.front().y) + "\n";
    if (anyY) {
        out += "##MINY=" + y(minY) + "\n";
        out += "##MAXY=" + y(maxY) + "\n";
    }
    out += "##XFACTOR=" + numfmt::Format("%.6f", XFactor) + "\n";
    out += "##YFACTOR=" + numfmt::Format("%.6f", YFactor) + "\n";
    out += "##NPOINTS=" + numfmt::IntToStr(static_cast<std::int64_t>(points.size())) + "\n";
    if (even)
        AppendXyData(out, points);
    else
        AppendXyTable(out, points);
    out += "##END=\n";
    return out;
}

ReadResult ReadSpectrumText(const std::string& text) {
    enum class Kind { Unknown, Txt, Csv } kind = Kind::Unknown;
    bool csvHeader = false;
    // A CSV written in a measurement mode has a ninth column (its values, an
    // empty cell where undefined); the eight intensities before it are read.
    std::size_t fields = 8;
    ReadResult r;
    std::size_t lineNo = 0, pos = 0;
    // Spreadsheets save UTF-8 with a byte-order mark in front.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (kind == Kind::Unknown) kind = line.front() == ';' ? Kind::Txt : Kind::Csv;
        if (kind == Kind::Txt && line.front() == ';') continue;
        if (kind == Kind::Csv && line.front() == '#') continue;
        if (kind == Kind::Csv && !csvHeader) {
            if (line.substr(0, 9) != "pixel,nm,")
                return Refused("line " + std::to_string(lineNo) +
                               ": not a spectrum written by ORVEX (no TXT or CSV header)");
            csvHeader = true;
            fields = Split(line, ',').size() == 9 ? 9 : 8;
            continue;
        }
        const std::vector<std::string_view> f = Split(line, kind == Kind::Txt ? '\t' : ',');
        double v[8];
        bool good = f.size() == fields;
        // Empty levels mark a column that was not measured (the strip left
        // the frame): no values to use, and said so.
        if (good && f[5].empty() && ParseNumber(f[0], v[0]))
            return Refused("line " + std::to_string(lineNo) +
                           ": the row has no values (its column lay outside the frame when the spectrum was "
                           "measured); a spectrum with undefined columns cannot be used");
        for (std::size_t i = 0; good && i < 8; ++i) good = ParseNumber(f[i], v[i]);
        double extra = 0;
        if (good && fields == 9 && !f[8].empty()) good = ParseNumber(f[8], extra);
        if (!good)
            return Refused("line " + std::to_string(lineNo) +
                           (fields == 9 ? ": expected eight numbers and a ninth number or an empty cell"
                                        : ": expected eight numbers"));
        r.rows.push_back(Row{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    }
    if (r.rows.empty()) return Refused("the file holds no spectrum rows");
    r.ok = true;
    return r;
}

ReadResult ReadSpectrumFile(const std::string& path) {
    // A regular file only: a FIFO would block for ever, a device never end.
    const platform::FileBytes read = platform::ReadRegularFile(path, MaxSpectrumFileBytes);
    if (!read.ok) return Refused(platform::FileProblemText(path, read));
    ReadResult r = ReadSpectrumText(read.bytes);
    if (!r.ok) r.message = path + ": " + r.message;
    return r;
}

std::string StripColumnsMismatch(const std::vector<double>& pixels, int width) {
    if (static_cast<long long>(pixels.size()) != width)
        return "has " + std::to_string(pixels.size()) + " rows, not one per column of the strip (" +
               std::to_string(width) + "): it was taken with another strip or on a grid";
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == static_cast<double>(i)) continue;
        return "has one row per column of the strip (" + std::to_string(width) +
               "), but its pixel column does not run 0 to " + std::to_string(width - 1) + ": row " +
               std::to_string(i + 1) + " has pixel " + numfmt::FloatToStr(pixels[i]) + " where " + std::to_string(i) +
               " belongs";
    }
    return std::string();
}

std::vector<double> ReferenceWaveFor(const Rows& rows, const std::vector<double>& columnNm) {
    std::vector<double> xs, ys, wave(columnNm.size(), 0.0);
    for (const Row& r : rows) {
        xs.push_back(r.nm);
        ys.push_back(r.mean);
    }
    if (Rising(xs) && Rising(columnNm)) {
        for (std::size_t c = 0; c < columnNm.size(); ++c) wave[c] = Interpolate(xs, ys, columnNm[c]);
        return wave;
    }
    for (const Row& r : rows) {
        const double p = std::round(r.pixel);
        if (p >= 0 && p < static_cast<double>(wave.size())) wave[static_cast<std::size_t>(p)] = r.mean;
    }
    return wave;
}

}  // namespace spectrumio
