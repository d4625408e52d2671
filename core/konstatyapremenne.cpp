#include "core/konstatyapremenne.h"

#include <utility>

namespace konstatyapremenne {

int stripLeft = 0;
int stripTop = 0;
int stripWidth = 0;
int stripHeight = 0;
int lineStripRise = 0;
int stripType = stStrip;
bool flipStrip = false;
std::array<std::int64_t, TableSize> lineOffsets{};

int nmMin = 0;
int nmMax = 0;
double nmPerGraphPixel = 0;
std::array<double, TableSize> calibratedNm{};
std::vector<int> calPointPixels;
int calPointCount = 0;
double calPixelMin = 0, calPixelMax = 0, calNmMin = 0, calNmMax = 0;

xdata spectrum;
std::vector<std::vector<Pixel>> stripPixels;
Pixel noisePixel;
xdata referenceSpectrum;
std::vector<double> referenceWave;
std::array<xdata, HistorySize> history;

int samplesPerFrame = 0;
std::int32_t totalRed = 0, totalGreen = 0, totalBlue = 0, totalAll = 0;
double noiseRed = 0, noiseGreen = 0, noiseBlue = 0;
double frameRate = 0;
std::uint32_t lastFrameTick = 0;
std::uint32_t nextLiveRefresh = 0;
int liveRefreshInterval = 1000;

bool detectNoise = false;
int levelCut = 0;
bool aggressiveFilter = false;
bool totaliserActive = false;
MenuChecks menuChecks;

double verticalZoom = 1.0;
int colourizedWave = 5;
int cursorWave = 5;
int cursorX = -1;
int cursorY = 0;
int mouseX = 0, mouseY = 0;
int graphLeft = 40;
int graphBaseY = 270;
int historyLine = 0;
TColor graphBackground = clWhite;
std::string statusText;
bool peakTraceEnabled = false;

int videoWidth = 0, videoHeight = 0;
int frameRateSetting = 10;
int whiteAuto = NotSet, exposureAuto = NotSet, gainAuto = NotSet, exposurePriority = NotSet, exposure = NotSet,
    gain = NotSet, brightness = NotSet, contrast = NotSet, saturation = NotSet, hue = NotSet, gamma = NotSet,
    whiteTemperature = NotSet, sharpness = NotSet, backLight = NotSet, hFlip = NotSet, powerLineFrequency = NotSet;
int noDataCount = 0;

std::string configDir;
std::string defaultConfigFile;
std::string currentConfigFile;
std::vector<std::string> savedConfigList;

Thlokno* hlokno = nullptr;
Tkmokno* kmokno = nullptr;
TkamLivef* kamLivef = nullptr;
Tcalokno* calokno = nullptr;
Tttotalokno* ttotalokno = nullptr;
WindowHandle hloknoHandle = 0;
WindowHandle kmoknoHandle = 0;
WindowHandle ttotaloknoHandle = 0;

bool mainStarting = false;
int temperatureSource = -1;
double cpuTemperature = 0;
std::string temperaturePath;
std::string temperatureSensor;
std::string cpuVendor;
std::string cpuBrand;
std::string siNumberFormat;
std::int32_t cpuPrevTotal = 0;
std::int32_t cpuPrevIdle = 0;

void Initialise() {
    stripLeft = stripTop = stripWidth = stripHeight = lineStripRise = 0;
    stripType = stStrip;
    flipStrip = false;
    lineOffsets.fill(0);
    nmMin = nmMax = 0;
    nmPerGraphPixel = 0;
    calibratedNm.fill(0);
    calPointPixels.clear();
    calPointCount = 0;
    calPixelMin = calPixelMax = calNmMin = calNmMax = 0;
    // The configuration paths come from HOME through the configuration code,
    // which may already have run: start-up keeps them, only exit clears them.
    std::string dir = std::move(configDir), defaultFile = std::move(defaultConfigFile),
                current = std::move(currentConfigFile);
    Release();
    configDir = std::move(dir);
    defaultConfigFile = std::move(defaultFile);
    currentConfigFile = std::move(current);
    noisePixel = Pixel{};
    samplesPerFrame = 0;
    totalRed = totalGreen = totalBlue = totalAll = 0;
    noiseRed = noiseGreen = noiseBlue = 0;
    frameRate = 0;
    lastFrameTick = nextLiveRefresh = 0;
    liveRefreshInterval = 0;
    detectNoise = false;
    levelCut = 0;
    aggressiveFilter = false;
    totaliserActive = false;
    menuChecks = MenuChecks{};
    verticalZoom = 1.0;
    colourizedWave = 5;
    cursorWave = 0;
    cursorX = 0;
    cursorY = 0;
    mouseX = mouseY = 0;
    graphLeft = 0;
    graphBaseY = 0;
    historyLine = 0;
    graphBackground = 0;
    peakTraceEnabled = false;
    videoWidth = videoHeight = 0;
    frameRateSetting = 10;
    whiteAuto = exposureAuto = gainAuto = exposurePriority = exposure = gain = brightness = contrast = saturation =
        hue = gamma = whiteTemperature = sharpness = backLight = hFlip = powerLineFrequency = 0;
    noDataCount = 0;
    hlokno = nullptr;
    kmokno = nullptr;
    kamLivef = nullptr;
    calokno = nullptr;
    ttotalokno = nullptr;
    hloknoHandle = kmoknoHandle = ttotaloknoHandle = 0;
    mainStarting = false;
    temperatureSource = 0;
    cpuTemperature = 0;
    cpuPrevTotal = cpuPrevIdle = 0;
}

void ResizeArrays(int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width < 1 ? 1 : width) + 1;
    const std::size_t h = static_cast<std::size_t>(height < 1 ? 1 : height) + 1;
    stripPixels.resize(h);
    for (auto& row : stripPixels) row.resize(w);
    spectrum.resize(w);
    referenceSpectrum.resize(w);
    referenceWave.resize(w);
    for (auto& entry : history) entry.resize(w);
}

void Release() {
    spectrum.clear();
    spectrum.shrink_to_fit();
    stripPixels.clear();
    stripPixels.shrink_to_fit();
    referenceSpectrum.clear();
    referenceSpectrum.shrink_to_fit();
    referenceWave.clear();
    referenceWave.shrink_to_fit();
    for (auto& entry : history) {
        entry.clear();
        entry.shrink_to_fit();
    }
    calPointPixels.clear();
    calPointPixels.shrink_to_fit();
    savedConfigList.clear();
    configDir.clear();
    defaultConfigFile.clear();
    currentConfigFile.clear();
    statusText.clear();
    temperaturePath.clear();
    temperatureSensor.clear();
    cpuVendor.clear();
    cpuBrand.clear();
    siNumberFormat.clear();
}

}  // namespace konstatyapremenne
