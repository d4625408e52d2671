// The measurement state shared by every window and by the frame pipeline.
//
// Threading: only the GUI thread reads or writes anything here. The capture
// thread hands each frame to the GUI thread synchronously, so the pipeline,
// the window handlers and the timers never run at the same time.
//
// Invariant: every xdata, the history entries and stripPixels are sized by the
// strip-table update (ResizeArrays) only; the frame path never resizes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Thlokno;
class Tkmokno;
class TkamLivef;
class Tcalokno;
class Tttotalokno;

namespace konstatyapremenne {

// Window handle used as the address of internal messages; 0 is "no window".
using WindowHandle = std::uintptr_t;

// Internal window messages and their numbers.
constexpr unsigned MSG_CAMERA_COMMAND = 1031;
constexpr unsigned MSG_MAIN_COMMAND = 1032;
constexpr unsigned MSG_TOTALISER_UPDATE = 1033;

// A stored camera control that is not set. Stored values are applied only from -999999 up.
constexpr int NotSet = -1000000000;
constexpr int NotSetThreshold = -999999;

// Fixed table sizes: lineOffsets and calibratedNm have entries 0..3002.
constexpr int TableSize = 3003;
constexpr int MaxStripWidth = TableSize - 1;  // 3002
constexpr int MaxStripHeight = 50;
constexpr int HistorySize = 51;

// Indices of the seven values of one spectrum column.
enum SpectrumIndex : int { blue = 0, green = 1, red = 2, mean = 3, maximum = 4, filtered = 5, peak = 6 };
using SpectrumColumn = std::array<double, 7>;
using xdata = std::vector<SpectrumColumn>;

struct Pixel {
    std::uint8_t b = 0, g = 0, r = 0;
};

enum StripType : int { stStrip = 0, stLineUp = 1, stLineDown = 2 };

// Colours as the toolkit's value: red + 256 * green + 65536 * blue.
using TColor = std::uint32_t;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBtnFace = 0x8000000F;

// Checked states of the menu items that logic without a window reads. The
// windows own the items and keep this mirror in step whenever a check changes.
struct MenuChecks {
    bool freezemn = false;
    bool horfiltermn = false;
    bool peakdetectmn = false;
    bool previewstripmn = true;
    bool usecalcumn = false;
    bool livevideowindmn = false;
};

// ---- Strip geometry ----
extern int stripLeft;
extern int stripTop;
extern int stripWidth;
extern int stripHeight;
// Rows a line strip (stripType 1 or 2) climbs or falls over: the height it
// was laid out with, while stripHeight is 1 for the line types.
extern int lineStripRise;
extern int stripType;
extern bool flipStrip;
extern std::array<std::int64_t, TableSize> lineOffsets;

// ---- Wavelength scale ----
extern int nmMin;
extern int nmMax;
extern double nmPerGraphPixel;
extern std::array<double, TableSize> calibratedNm;
extern std::vector<int> calPointPixels;
extern int calPointCount;
extern double calPixelMin, calPixelMax, calNmMin, calNmMax;

// ---- Measurement arrays ----
extern xdata spectrum;
extern std::vector<std::vector<Pixel>> stripPixels;
extern Pixel noisePixel;
extern xdata referenceSpectrum;
extern std::vector<double> referenceWave;
extern std::array<xdata, HistorySize> history;

// ---- Per-frame results ----
extern int samplesPerFrame;
extern std::int32_t totalRed, totalGreen, totalBlue, totalAll;
extern double noiseRed, noiseGreen, noiseBlue;
extern double frameRate;
extern std::uint32_t lastFrameTick;
extern std::uint32_t nextLiveRefresh;
extern int liveRefreshInterval;

// ---- Processing options ----
extern bool detectNoise;
extern int levelCut;
extern bool aggressiveFilter;
extern bool totaliserActive;
extern MenuChecks menuChecks;

// ---- Display state ----
extern double verticalZoom;
extern int colourizedWave;
extern int cursorWave;
extern int cursorX;
extern int cursorY;  // y of the last click that placed the cursor; stored only
extern int mouseX, mouseY;
extern int graphLeft;
extern int graphBaseY;
extern int historyLine;
extern TColor graphBackground;
extern std::string statusText;
extern bool peakTraceEnabled;

// ---- Camera settings ----
extern int videoWidth, videoHeight;
extern int frameRateSetting;
extern int whiteAuto, exposureAuto, gainAuto, exposurePriority, exposure, gain, brightness, contrast, saturation, hue,
    gamma, whiteTemperature, sharpness, backLight, hFlip, powerLineFrequency;
extern int noDataCount;

// ---- Configuration paths ----
extern std::string configDir;
extern std::string defaultConfigFile;
extern std::string currentConfigFile;
extern std::vector<std::string> savedConfigList;

// ---- Window links ----
extern Thlokno* hlokno;
extern Tkmokno* kmokno;
extern TkamLivef* kamLivef;
extern Tcalokno* calokno;
extern Tttotalokno* ttotalokno;
extern WindowHandle hloknoHandle;
extern WindowHandle kmoknoHandle;
extern WindowHandle ttotaloknoHandle;

// ---- System information ----
extern bool mainStarting;
extern int temperatureSource;
extern double cpuTemperature;
extern std::string temperaturePath;
extern std::string temperatureSensor;
extern std::string cpuVendor;
extern std::string cpuBrand;
extern std::string siNumberFormat;
extern std::int32_t cpuPrevTotal;
extern std::int32_t cpuPrevIdle;

// Program start, before any window exists: every variable to its initial value.
// configDir and the two file paths are left to the configuration code, which
// derives them from HOME.
void Initialise();

// Sizes stripPixels to (height+1) x (width+1) and every xdata and
// referenceWave to width+1. Surviving elements keep their values, new ones are 0.
void ResizeArrays(int width, int height);

// Program exit: empties every dynamic array and string, the configuration paths included.
void Release();

}  // namespace konstatyapremenne

namespace kp = konstatyapremenne;
