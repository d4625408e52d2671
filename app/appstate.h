// The program's one measurement state and measurement settings, kept by the
// application for its windows, and the windows' links to one another. The windows read the state
// by its members' names (kp::stripWidth is AppState().stripWidth); the logic
// libraries never include this header: they receive the State they work on.
#pragma once

#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"

class Thlokno;
class Tkmokno;
class TkamLivef;
class Tcalokno;
class Tttotalokno;

namespace konstatyapremenne {

State& AppState();

extern int& stripLeft;
extern int& stripTop;
extern int& stripWidth;
extern int& stripHeight;
extern int& lineStripRise;
extern int& stripType;
extern bool& flipStrip;
extern std::array<std::int64_t, TableSize>& lineOffsets;
extern std::uint32_t& stripTablesGeneration;
extern int& nmMin;
extern int& nmMax;
extern double& nmPerGraphPixel;
extern std::array<double, TableSize>& calibratedNm;
extern std::vector<int>& calPointPixels;
extern int& calPointCount;
extern double& calPixelMin;
extern double& calPixelMax;
extern double& calNmMin;
extern double& calNmMax;
extern xdata& spectrum;
extern std::vector<std::vector<Pixel>>& stripPixels;
extern Pixel& noisePixel;
extern xdata& referenceSpectrum;
extern std::vector<double>& referenceWave;
extern std::array<xdata, HistorySize>& history;
extern int& samplesPerFrame;
extern std::int32_t& totalRed;
extern std::int32_t& totalGreen;
extern std::int32_t& totalBlue;
extern std::int32_t& totalAll;
extern double& noiseRed;
extern double& noiseGreen;
extern double& noiseBlue;
extern double& frameRate;
extern std::uint32_t& lastFrameTick;
extern std::uint32_t& nextLiveRefresh;
extern int& liveRefreshInterval;
extern bool& detectNoise;
extern int& levelCut;
extern bool& aggressiveFilter;
extern bool& totaliserActive;
extern MenuChecks& menuChecks;
extern double& verticalZoom;
extern int& colourizedWave;
extern int& cursorWave;
extern int& cursorX;
extern int& cursorY;
extern int& mouseX;
extern int& mouseY;
extern int& graphLeft;
extern int& graphBaseY;
extern int& historyLine;
extern TColor& graphBackground;
extern std::string& statusText;
extern bool& peakTraceEnabled;
extern int& videoWidth;
extern int& videoHeight;
extern int& frameRateSetting;
extern int& whiteAuto;
extern int& exposureAuto;
extern int& gainAuto;
extern int& exposurePriority;
extern int& exposure;
extern int& gain;
extern int& brightness;
extern int& contrast;
extern int& saturation;
extern int& hue;
extern int& gamma;
extern int& whiteTemperature;
extern int& sharpness;
extern int& backLight;
extern int& hFlip;
extern int& powerLineFrequency;
extern int& noDataCount;
extern std::string& configDir;
extern std::string& defaultConfigFile;
extern std::string& currentConfigFile;
extern std::vector<std::string>& savedConfigList;
extern bool& mainStarting;
extern int& temperatureSource;
extern double& cpuTemperature;
extern std::string& temperaturePath;
extern std::string& temperatureSensor;
extern std::string& cpuVendor;
extern std::string& cpuBrand;
extern std::string& siNumberFormat;
extern std::int64_t& cpuPrevTotal;
extern std::int64_t& cpuPrevIdle;

// ---- Window links ----
extern Thlokno* hlokno;
extern Tkmokno* kmokno;
extern TkamLivef* kamLivef;
extern Tcalokno* calokno;
extern Tttotalokno* ttotalokno;
extern WindowHandle hloknoHandle;
extern WindowHandle kmoknoHandle;
extern WindowHandle ttotaloknoHandle;

// The application's state: Initialise(AppState()) and the window links to none.
void Initialise();
void ResizeArrays(int width, int height);
void Release();

}  // namespace konstatyapremenne

namespace kp = konstatyapremenne;

namespace measurement {
// The windows' measurement settings: mode, stored dark and reference.
extern MeasurementSettings current;
}  // namespace measurement
