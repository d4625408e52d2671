/*
 * Sets a measurement State to its start-up values, sizes its per-column arrays for a strip, and
 * empties them at exit. Initialise calls Release for the arrays and strings, so it has to set the
 * three configuration paths aside first and put them back after. ResizeArrays is the only place
 * where the spectrum, reference, history and strip pixel arrays get their sizes.
 */
#include "core/konstatyapremenne.h"

#include <utility>

namespace konstatyapremenne {

void Initialise(State& s) {
    s.stripLeft = s.stripTop = s.stripWidth = s.stripHeight = s.lineStripRise = 0;
    s.stripType = stStrip;
    s.flipStrip = false;
    s.lineOffsets.fill(0);
    s.nmMin = s.nmMax = 0;
    s.nmPerGraphPixel = 0;
    s.calibratedNm.fill(0);
    s.calibrationLeft = NotSet;
    s.calPointPixels.clear();
    s.calPointCount = 0;
    s.calPixelMin = s.calPixelMax = s.calNmMin = s.calNmMax = 0;
    // The configuration paths come from HOME through the configuration code,
    // which may already have run: start-up keeps them, only exit clears them.
    std::string dir = std::move(s.configDir), defaultFile = std::move(s.defaultConfigFile),
                current = std::move(s.currentConfigFile);
    // Release also clears configDir and both file paths, which is why they are moved out just
    // above and moved back straight after.
    Release(s);
    s.configDir = std::move(dir);
    s.defaultConfigFile = std::move(defaultFile);
    s.currentConfigFile = std::move(current);
    s.noisePixel = Pixel{};
    s.samplesPerFrame = 0;
    s.totalRed = s.totalGreen = s.totalBlue = s.totalAll = 0;
    s.noiseRed = s.noiseGreen = s.noiseBlue = 0;
    s.frameRate = 0;
    s.lastFrameTick = s.nextLiveRefresh = 0;
    s.liveRefreshInterval = 0;
    s.detectNoise = false;
    s.levelCut = 0;
    s.aggressiveFilter = false;
    s.totaliserActive = false;
    s.menuChecks = MenuChecks{};
    s.linearity = Linearity{};
    // Only the flag is reset; linearTable keeps its values, and with linear false the pipeline
    // sums the raw codes.
    s.pipeline.linear = false;
    s.verticalZoom = 1.0;
    s.colourizedWave = 5;
    s.cursorWave = 0;
    s.cursorX = 0;
    s.cursorY = 0;
    s.mouseX = s.mouseY = 0;
    s.graphLeft = 0;
    s.graphBaseY = 0;
    s.historyLine = 0;
    s.graphBackground = 0;
    s.peakTraceEnabled = false;
    s.videoWidth = s.videoHeight = 0;
    s.frameRateSetting = 10;
    s.whiteAuto = s.exposureAuto = s.gainAuto = s.exposurePriority = s.exposure = s.gain = s.brightness = s.contrast =
        s.saturation = s.hue = s.gamma = s.whiteTemperature = s.sharpness = s.backLight = s.hFlip =
            s.powerLineFrequency = 0;
    s.noDataCount = 0;
    s.mainStarting = false;
    s.temperatureSource = 0;
    s.cpuTemperature = 0;
    s.cpuPrevTotal = s.cpuPrevIdle = 0;
}

void ResizeArrays(State& s, int width, int height) {
    // A width below 1 counts as 1, and one entry is added on top: width 0 gives 2 columns, width
    // 1070 gives 1071.
    const std::size_t w = static_cast<std::size_t>(width < 1 ? 1 : width) + 1;
    const std::size_t h = static_cast<std::size_t>(height < 1 ? 1 : height) + 1;
    s.stripPixels.resize(h);
    // Rows that resize(h) adds start empty, so every row is sized here; new pixels are zero.
    for (auto& row : s.stripPixels) row.resize(w);
    s.spectrum.resize(w);
    s.referenceSpectrum.resize(w);
    s.referenceWave.resize(w);
    // All 51 history entries get the same column count as the spectrum.
    for (auto& entry : s.history) entry.resize(w);
}

void Release(State& s) {
    s.spectrum.clear();
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory to be handed back.
    s.spectrum.shrink_to_fit();
    s.stripPixels.clear();
    s.stripPixels.shrink_to_fit();
    s.referenceSpectrum.clear();
    s.referenceSpectrum.shrink_to_fit();
    s.referenceWave.clear();
    s.referenceWave.shrink_to_fit();
    for (auto& entry : s.history) {
        entry.clear();
        entry.shrink_to_fit();
    }
    s.calPointPixels.clear();
    s.calPointPixels.shrink_to_fit();
    s.savedConfigList.clear();
    s.configDir.clear();
    s.defaultConfigFile.clear();
    s.currentConfigFile.clear();
    s.statusText.clear();
    s.temperaturePath.clear();
    s.temperatureSensor.clear();
    s.cpuVendor.clear();
    s.cpuBrand.clear();
    s.siNumberFormat.clear();
    s.spectrumOrigin = SpectrumOrigin{};
    s.exportRefusal.clear();
    s.refusedFrames = SpectrumOrigin{};
}

}  // namespace konstatyapremenne
