/*
 * Keeps the application's single measurement State in a function-local static and binds a
 * namespace-scope reference to each of its members, so that a window can write kp::stripLeft and
 * reach AppState().stripLeft. The window pointers and handles sit beside that state as plain
 * globals. Initialise, ResizeArrays and Release hand the shared State to the overloads that take a
 * State, and Initialise also clears the window links. The file also defines the measurement
 * settings the windows share.
 */
#include "app/appstate.h"

namespace konstatyapremenne {

// The State is built on the first call to AppState() rather than at a fixed point of static
// initialisation. Every later call returns that same object until the program exits.
State& AppState() {
    static State state;
    return state;
}

// Each reference is bound once to one member of the shared State and never rebinds. A reference
// stays valid only while the State object that AppState() returns is never replaced. Contents may
// still be reset in place, as Initialise does.
int& stripLeft = AppState().stripLeft;
int& stripTop = AppState().stripTop;
int& stripWidth = AppState().stripWidth;
int& stripHeight = AppState().stripHeight;
int& lineStripRise = AppState().lineStripRise;
int& stripType = AppState().stripType;
bool& flipStrip = AppState().flipStrip;
// The arrays keep their fixed TableSize, so this reference and the member it names always agree in
// type and length.
std::array<std::int64_t, TableSize>& lineOffsets = AppState().lineOffsets;
std::uint32_t& stripTablesGeneration = AppState().stripTablesGeneration;
int& nmMin = AppState().nmMin;
int& nmMax = AppState().nmMax;
double& nmPerGraphPixel = AppState().nmPerGraphPixel;
std::array<double, TableSize>& calibratedNm = AppState().calibratedNm;
std::vector<int>& calPointPixels = AppState().calPointPixels;
int& calPointCount = AppState().calPointCount;
double& calPixelMin = AppState().calPixelMin;
double& calPixelMax = AppState().calPixelMax;
double& calNmMin = AppState().calNmMin;
double& calNmMax = AppState().calNmMax;
xdata& spectrum = AppState().spectrum;
std::vector<std::vector<Pixel>>& stripPixels = AppState().stripPixels;
Pixel& noisePixel = AppState().noisePixel;
xdata& referenceSpectrum = AppState().referenceSpectrum;
std::vector<double>& referenceWave = AppState().referenceWave;
std::array<xdata, HistorySize>& history = AppState().history;
int& samplesPerFrame = AppState().samplesPerFrame;
std::int32_t& totalRed = AppState().totalRed;
std::int32_t& totalGreen = AppState().totalGreen;
std::int32_t& totalBlue = AppState().totalBlue;
std::int32_t& totalAll = AppState().totalAll;
double& noiseRed = AppState().noiseRed;
double& noiseGreen = AppState().noiseGreen;
double& noiseBlue = AppState().noiseBlue;
double& frameRate = AppState().frameRate;
std::uint32_t& lastFrameTick = AppState().lastFrameTick;
std::uint32_t& nextLiveRefresh = AppState().nextLiveRefresh;
int& liveRefreshInterval = AppState().liveRefreshInterval;
bool& detectNoise = AppState().detectNoise;
int& levelCut = AppState().levelCut;
bool& aggressiveFilter = AppState().aggressiveFilter;
bool& totaliserActive = AppState().totaliserActive;
MenuChecks& menuChecks = AppState().menuChecks;
double& verticalZoom = AppState().verticalZoom;
int& colourizedWave = AppState().colourizedWave;
int& cursorWave = AppState().cursorWave;
int& cursorX = AppState().cursorX;
int& cursorY = AppState().cursorY;
int& mouseX = AppState().mouseX;
int& mouseY = AppState().mouseY;
int& graphLeft = AppState().graphLeft;
int& graphBaseY = AppState().graphBaseY;
int& historyLine = AppState().historyLine;
TColor& graphBackground = AppState().graphBackground;
std::string& statusText = AppState().statusText;
bool& peakTraceEnabled = AppState().peakTraceEnabled;
int& videoWidth = AppState().videoWidth;
int& videoHeight = AppState().videoHeight;
int& frameRateSetting = AppState().frameRateSetting;
int& whiteAuto = AppState().whiteAuto;
int& exposureAuto = AppState().exposureAuto;
int& gainAuto = AppState().gainAuto;
int& exposurePriority = AppState().exposurePriority;
int& exposure = AppState().exposure;
int& gain = AppState().gain;
int& brightness = AppState().brightness;
int& contrast = AppState().contrast;
int& saturation = AppState().saturation;
int& hue = AppState().hue;
int& gamma = AppState().gamma;
int& whiteTemperature = AppState().whiteTemperature;
int& sharpness = AppState().sharpness;
int& backLight = AppState().backLight;
int& hFlip = AppState().hFlip;
int& powerLineFrequency = AppState().powerLineFrequency;
int& noDataCount = AppState().noDataCount;
std::string& configDir = AppState().configDir;
std::string& defaultConfigFile = AppState().defaultConfigFile;
std::string& currentConfigFile = AppState().currentConfigFile;
std::vector<std::string>& savedConfigList = AppState().savedConfigList;
bool& mainStarting = AppState().mainStarting;
int& temperatureSource = AppState().temperatureSource;
double& cpuTemperature = AppState().cpuTemperature;
std::string& temperaturePath = AppState().temperaturePath;
std::string& temperatureSensor = AppState().temperatureSensor;
std::string& cpuVendor = AppState().cpuVendor;
std::string& cpuBrand = AppState().cpuBrand;
std::string& siNumberFormat = AppState().siNumberFormat;
std::int64_t& cpuPrevTotal = AppState().cpuPrevTotal;
std::int64_t& cpuPrevIdle = AppState().cpuPrevIdle;

// The window links start empty, and Initialise() clears them again. A null pointer or a zero
// handle means the window is not linked.
Thlokno* hlokno = nullptr;
Tkmokno* kmokno = nullptr;
TkamLivef* kamLivef = nullptr;
Tcalokno* calokno = nullptr;
Tttotalokno* ttotalokno = nullptr;
WindowHandle hloknoHandle = 0;
WindowHandle kmoknoHandle = 0;
WindowHandle ttotaloknoHandle = 0;

// Resets the State's contents in place through the State overload before clearing the links.
// Because it resets rather than replaces, every reference above still points at live data
// afterwards.
void Initialise() {
    Initialise(AppState());
    hlokno = nullptr;
    kmokno = nullptr;
    kamLivef = nullptr;
    calokno = nullptr;
    ttotalokno = nullptr;
    hloknoHandle = kmoknoHandle = ttotaloknoHandle = 0;
}

// Forwards to the State overload on the shared state, so every reference above sees the resized
// containers.
void ResizeArrays(int width, int height) { ResizeArrays(AppState(), width, height); }

void Release() { Release(AppState()); }

}  // namespace konstatyapremenne

namespace measurement {
// This is the MeasurementSettings object that app::Config() pairs with AppState().
MeasurementSettings current;
}  // namespace measurement
