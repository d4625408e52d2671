// The measurement state and the types and constants around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace konstatyapremenne {

// Window handle used as the address of internal messages; 0 is "no window".
using WindowHandle = std::uintptr_t;

// Internal window messages and their numbers.
constexpr unsigned MSG_CAMERA_COMMAND = 1031;
constexpr unsigned MSG_MAIN_COMMAND = 1032;
constexpr unsigned MSG_TOTALISER_UPDATE = 1033;

// What MSG_CAMERA_COMMAND asks of the camera window (its wParam), by name:
// kp::CameraCommand::ReadControls.
struct CameraCommand {
    enum : std::intptr_t {
        StartUp = 0,            // the start-up sequence: devices, stored camera, strip
        RebuildDeviceList = 1,  // list the cameras again
        UpdateStripTables = 2,  // the strip from the position controls
        DisconnectIfConnected = 9,
        ConnectOrDisconnect = 10,  // as Camera > Connect / Disconnect
        FreeCapture = 11,          // end the connection for good (the program closes)
        LiveWindowClosed = 12,
        ToggleLiveWindow = 13,
        ReadControls = 14,     // read the camera's controls into the panel
        RestoreControls = 15,  // write the stored controls back after a reconnection
    };
};

// What MSG_MAIN_COMMAND asks of the main window (its wParam).
struct MainCommand {
    enum : std::intptr_t {
        Redraw = 1,               // draw the spectrum again
        LayoutGraph = 2,          // lay the graph out again
        RefreshSavedConfigs = 3,  // list the saved configurations in their menu again
        LayoutGraphSoon = 22,     // lay the graph out once the window has settled
    };
};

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

// Which strip columns a frame holds. A column whose frame column lies left
// of the frame or right of its last column is never read: reading on would
// take pixels from the neighbouring row. Such a column is taken as a black
// pixel (0, 0, 0), as an unlit part of the sensor would give. The rows of the
// strip (and of a line strip's pixels) must lie in the frame, or nothing is
// read at all. Worked out again only when the strip tables, the geometry or
// the frame size change, so a frame pays one comparison for it.
struct StripClip {
    // What the clip was worked out for.
    int FW = 0, FH = 0, left = 0, top = 0, W = 0, H = 0, type = 0;
    std::int64_t stride = 0, bytes = 0;
    std::uint32_t tables = 0;
    bool known = false;
    // The strip can be read; columns [first, end) lie in the frame.
    bool readable = false;
    int first = 0, end = 0;
};

// The source a spectrum was computed from (source/origin.h keeps it up to date).
struct SpectrumOrigin {
    std::string device;   // the name the windows give the source ("0 Camera", "Picture: a.png")
    std::string picture;  // the picture's path; empty for a camera
    int frameWidth = 0;   // pixels of the frames the spectrum was computed from
    int frameHeight = 0;
    bool operator==(const SpectrumOrigin& o) const {
        return device == o.device && picture == o.picture && frameWidth == o.frameWidth && frameHeight == o.frameHeight;
    }
};

// The camera's transfer curve, which the pipeline undoes before it averages:
// webcams deliver gamma-encoded codes, and a mean of encoded codes is not
// proportional to the light. None keeps the raw codes (response/transfer.h
// makes the tables; gamma is used by Gamma only).
enum class TransferCurve : int { None = 0, Srgb = 1, Rec709 = 2, Gamma = 3 };
struct Linearity {
    TransferCurve curve = TransferCurve::None;
    double gamma = 2.2;
    bool operator==(const Linearity& o) const { return curve == o.curve && gamma == o.gamma; }
    bool operator!=(const Linearity& o) const { return !(*this == o); }
};

// What the frame pipeline keeps from one frame to the next, with the state it
// belongs to, so that the frame path allocates nothing.
struct PipelineScratch {
    StripClip clip;
    // Where a line strip's columns lie in this frame: lineOffsets counts rows of
    // FW * 3 bytes (the strip tables know no stride), these count the frame's
    // stride. Valid for the columns [clip.first, clip.end) of a readable clip.
    std::array<std::int64_t, TableSize> frameOffsets{};
    // Per-column sums of blue, green and red of one frame, in frame column
    // order: at most 50 rows of 255 each, so 16 bits hold them.
    std::array<std::uint16_t, 3 * TableSize> columnSums{};
    // False runs the portable code where the processor offers vector units the
    // pipeline could use instead (both give the same bits); tests compare them.
    bool vectorCode = true;
    // The linear value (0..255) of every code for State::linearity, set with
    // it by response::SetLinearity; linear false sums the raw codes.
    bool linear = false;
    std::array<double, 256> linearTable{};
    // Per-column sums of the linear values while linear, as columnSums.
    std::array<double, 3 * TableSize> linearSums{};
};

// The measurement state: strip geometry, wavelength scale, the arrays of
// one spectrum and the options and readings around it. The program keeps one
// for its windows and the command line one of its own; every function of the
// logic libraries receives the one it works on.
//
// Threading: only the thread that owns a State reads or writes it (for the
// windows, the GUI thread: the capture thread hands each frame over
// synchronously, so the pipeline, the window handlers and the timers never
// run at the same time).
//
// Invariant: every xdata, the history entries and stripPixels are sized by the
// strip-table update (ResizeArrays) only; the frame path never resizes them.
struct State {
    // ---- Strip geometry ----
    int stripLeft = 0;
    int stripTop = 0;
    int stripWidth = 0;
    int stripHeight = 0;
    // Rows a line strip (stripType 1 or 2) climbs or falls over: the height it
    // was laid out with, while stripHeight is 1 for the line types.
    int lineStripRise = 0;
    int stripType = stStrip;
    bool flipStrip = false;
    std::array<std::int64_t, TableSize> lineOffsets{};
    // Counts the strip-table updates, so that what is derived from lineOffsets
    // (which strip columns a frame holds) is worked out again only after one.
    std::uint32_t stripTablesGeneration = 0;

    // ---- Wavelength scale ----
    int nmMin = 0;
    int nmMax = 0;
    double nmPerGraphPixel = 0;
    std::array<double, TableSize> calibratedNm{};
    // The strip's left edge (camera column) when calibratedNm was made;
    // NotSet: the curve was made for the strip as it is. The curve belongs
    // to camera columns: a strip moved sideways reads it shifted by the
    // distance moved (ColumnToNm), so each camera column keeps its wavelength.
    int calibrationLeft = NotSet;
    std::vector<int> calPointPixels;
    int calPointCount = 0;
    double calPixelMin = 0, calPixelMax = 0, calNmMin = 0, calNmMax = 0;

    // ---- Measurement arrays ----
    xdata spectrum;
    std::vector<std::vector<Pixel>> stripPixels;
    Pixel noisePixel;
    xdata referenceSpectrum;
    std::vector<double> referenceWave;
    std::array<xdata, HistorySize> history;

    // ---- Per-frame results ----
    int samplesPerFrame = 0;
    std::int32_t totalRed = 0, totalGreen = 0, totalBlue = 0, totalAll = 0;
    double noiseRed = 0, noiseGreen = 0, noiseBlue = 0;
    double frameRate = 0;
    std::uint32_t lastFrameTick = 0;
    std::uint32_t nextLiveRefresh = 0;
    int liveRefreshInterval = 1000;

    // ---- Processing options ----
    bool detectNoise = false;
    int levelCut = 0;
    bool aggressiveFilter = false;
    bool totaliserActive = false;
    MenuChecks menuChecks;
    // The transfer curve undone before averaging (response::SetLinearity
    // keeps pipeline.linear and its table in step with it).
    Linearity linearity;

    // ---- Display state ----
    double verticalZoom = 1.0;
    int colourizedWave = 5;
    int cursorWave = 5;
    int cursorX = -1;
    int cursorY = 0;  // y of the last click that placed the cursor; stored only
    int mouseX = 0, mouseY = 0;
    int graphLeft = 40;
    int graphBaseY = 270;
    int historyLine = 0;
    TColor graphBackground = clWhite;
    std::string statusText;
    bool peakTraceEnabled = false;

    // ---- Camera settings ----
    int videoWidth = 0, videoHeight = 0;
    int frameRateSetting = 10;
    int whiteAuto = NotSet, exposureAuto = NotSet, gainAuto = NotSet, exposurePriority = NotSet, exposure = NotSet,
        gain = NotSet, brightness = NotSet, contrast = NotSet, saturation = NotSet, hue = NotSet, gamma = NotSet,
        whiteTemperature = NotSet, sharpness = NotSet, backLight = NotSet, hFlip = NotSet, powerLineFrequency = NotSet;
    int noDataCount = 0;

    PipelineScratch pipeline;

    // ---- Configuration paths ----
    std::string configDir;
    std::string defaultConfigFile;
    std::string currentConfigFile;
    std::vector<std::string> savedConfigList;

    // ---- System information ----
    bool mainStarting = false;
    int temperatureSource = -1;
    double cpuTemperature = 0;
    std::string temperaturePath;
    std::string temperatureSensor;
    std::string cpuVendor;
    std::string cpuBrand;
    std::string siNumberFormat;
    // The CPU time counters of the previous load reading, read 64 bits wide
    // so that the large counters of long-running machines stay exact.
    std::int64_t cpuPrevTotal = 0;
    std::int64_t cpuPrevIdle = 0;

    // ---- Where the spectrum came from (source/origin.h) ----
    SpectrumOrigin spectrumOrigin;  // the source of the spectrum now held
    std::string exportRefusal;      // why the spectrum must not be saved; empty when it may be
    SpectrumOrigin refusedFrames;   // the frames exportRefusal is about
};

// Program start, before any window exists: every member to its initial value.
// configDir and the two file paths are left to the configuration code, which
// derives them from HOME.
void Initialise(State& s);

// Sizes stripPixels to (height+1) x (width+1) and every xdata and
// referenceWave to width+1. Surviving elements keep their values, new ones are 0.
void ResizeArrays(State& s, int width, int height);

// Program exit: empties every dynamic array and string, the configuration paths included.
void Release(State& s);

}  // namespace konstatyapremenne

namespace kp = konstatyapremenne;
