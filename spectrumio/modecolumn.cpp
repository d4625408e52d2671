/*
 * Turns what a measurement processor computed last into an export column and the facts that
 * explain it. ModeColumnOf reads each column's mean through ModeValueAt, where NaN means
 * undefined. An undefined value becomes an empty optional and is counted. The settings are then
 * listed as facts in the order they are written. NoDarkNote supplies the "black level" fact, which
 * is added only for transmittance, absorbance and irradiance without a dark.
 */
#include "spectrumio/modecolumn.h"

#include <cmath>
#include <limits>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace spectrumio {

using measurement::DisplayMode;

// Callers test the result for emptiness. Transmittance with hasDark false gives the warning;
// Absorbance with a dark, or any other mode, gives "".
std::string NoDarkNote(DisplayMode mode, bool hasDark) {
    if (hasDark ||
        (mode != DisplayMode::Transmittance && mode != DisplayMode::Absorbance && mode != DisplayMode::Irradiance))
        return {};
    return "no dark: the black level is taken as 0, so the camera's black level biases the values";
}

// IsDefined is checked before Values() is indexed, and only for the mean channel. k must lie in
// 0..Width()-1.
double ModeValueAt(const measurement::Processor& p, int k) {
    return p.IsDefined(k, konstatyapremenne::mean) ? p.Values()[static_cast<std::size_t>(k)][konstatyapremenne::mean]
                                                   : std::numeric_limits<double>::quiet_NaN();
}

ModeColumn ModeColumnOf(const measurement::Processor& p, const std::string& dark, const std::string& reference,
                        const std::string& response) {
    const measurement::ProcessorSettings& settings = p.Settings();
    ModeColumn m;
    const measurement::DisplayModeNames& names = measurement::NamesOf(settings.mode);
    m.extra.name = names.column;
    m.extra.jcampUnits = names.jcampUnits;
    m.extra.jcampScale = names.jcampScale;
    m.extra.values.reserve(static_cast<std::size_t>(p.Width()));
    for (int k = 0; k < p.Width(); ++k) {
        // A NaN becomes an empty optional, which the CSV writes as an empty cell.
        if (const double v = ModeValueAt(p, k); !std::isnan(v)) {
            m.extra.values.emplace_back(v);
        } else {
            m.extra.values.emplace_back();
            ++m.undefined;
        }
    }
    Facts& facts = m.facts;
    facts.emplace_back("mode", names.word);
    facts.emplace_back("scans", std::to_string(settings.scans));
    // boxcar 1 gives "1 column on either side", 3 gives "3 columns on either side", and 0 or less
    // gives "off".
    facts.emplace_back("boxcar", settings.boxcar > 0
                                     ? std::to_string(settings.boxcar) +
                                           (settings.boxcar == 1 ? " column" : " columns") + " on either side"
                                     : std::string("off"));
    facts.emplace_back("dark", dark);
    // Only one of the two is written: the response in irradiance, the reference otherwise.
    if (settings.mode == DisplayMode::Irradiance)
        facts.emplace_back("response", response);
    else
        facts.emplace_back("reference", reference);
    if (const std::string note = NoDarkNote(settings.mode, p.HasDark()); !note.empty())
        facts.emplace_back("black level", note);
    // Absorbance gets both noise conditions in one value; transmittance gets only the first.
    if (settings.mode == DisplayMode::Transmittance || settings.mode == DisplayMode::Absorbance)
        facts.emplace_back(
            "undefined",
            numfmt::Format("empty where R - D <= %.2f counts or a column is saturated", measurement::NoiseThreshold) +
                (settings.mode == DisplayMode::Absorbance
                     ? numfmt::Format(" or S - D <= %.2f counts", measurement::NoiseThreshold)
                     : std::string()));
    if (settings.mode == DisplayMode::Irradiance)
        facts.emplace_back(
            "undefined", std::string("empty where the response is undefined or a column is saturated; 1 is the largest "
                                     "defined value"));
    return m;
}

}  // namespace spectrumio
