// The program end to end, in one process and offscreen: the windows start as
// the program starts them, with a device folder and a home folder of the
// test's own and the simulated lamp camera found through the library path.
// A saved configuration is chosen from the main window's menu, the lamp's
// lines show up in the live spectrum, the display is frozen and the spectrum
// is exported as text and read back.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camera/kameroveOkno.h"
#include "core/konstatyapremenne.h"
#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/updown.h"

namespace {

// Runs the event loop until done() or a guard against hangs; the result is
// asserted, never the time taken.
bool RunUntil(const std::function<bool()>& done, int guardMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The lamp's lines (frame column, wavelength) and the colour channel its
// light is strongest in (-1 where two channels are about equal).
struct LampLine {
    int column;
    double nm;
    int dominant;
};
const LampLine kLines[] = {{305, 435.8, kp::blue}, {429, 487.7, -1},        {567, 546.1, kp::green},
                           {641, 577.0, -1},       {723, 611.6, kp::red},   {829, 656.3, kp::red},
                           {949, 706.5, kp::red}};

// One data line of the text file: column, nm, B, G, R, mean, Max, Filtered.
struct Row {
    int column = 0;
    double v[7] = {};
};

struct SpectrumFile {
    std::vector<QString> header;  // the lines starting with ';'
    std::vector<Row> rows;
    std::vector<QString> bad;  // lines not in the data line form
};

SpectrumFile ParseSpectrumFile(const QByteArray& bytes) {
    static const QRegularExpression dataLine(QStringLiteral("^\\d+(\\t-?\\d+\\.\\d\\d){7}$"));
    SpectrumFile f;
    const QString text = QString::fromUtf8(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // after the last line end
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char(';'))) {
            f.header.push_back(line);
            continue;
        }
        if (!dataLine.match(line).hasMatch()) {
            f.bad.push_back(line);
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        Row r;
        r.column = fields[0].toInt();
        for (int i = 0; i < 7; ++i) r.v[i] = fields[i + 1].toDouble();
        f.rows.push_back(r);
    }
    return f;
}

// Field index of a data line's value array: nm first, then the spectrum's fields.
constexpr int kNm = 0;
constexpr int Field(kp::SpectrumIndex i) { return 1 + static_cast<int>(i); }

// Columns holding a clear local maximum of a field: the highest value within
// four columns on either side (the first of equal values) and more than twice
// the median, which is the continuum between the lines.
std::vector<int> LocalMaxima(const std::vector<Row>& rows, int field) {
    std::vector<double> sorted;
    for (const Row& r : rows) sorted.push_back(r.v[field]);
    std::sort(sorted.begin(), sorted.end());
    const double threshold = 2 * sorted[sorted.size() / 2];
    std::vector<int> found;
    const int n = static_cast<int>(rows.size());
    for (int i = 0; i < n; ++i) {
        const double v = rows[static_cast<std::size_t>(i)].v[field];
        if (v <= threshold) continue;
        bool best = true;
        for (int j = std::max(0, i - 4); j <= std::min(n - 1, i + 4) && best; ++j) {
            const double w = rows[static_cast<std::size_t>(j)].v[field];
            best = j < i ? w < v : w <= v;
        }
        if (best) found.push_back(i);
    }
    return found;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QString::fromLocal8Bit(qgetenv("LD_LIBRARY_PATH"))
                        .contains(QFileInfo(QStringLiteral(SIMCAM_CONFIG)).absolutePath()))
            << "run through ctest: the simulated camera library must be on LD_LIBRARY_PATH";
        home = tmp.path() + QStringLiteral("/home");
        const QString sysfs = tmp.path() + QStringLiteral("/sys");
        QDir().mkpath(sysfs + QStringLiteral("/video0"));
        std::ofstream((sysfs + QStringLiteral("/video0/name")).toStdString()) << "ORVEX Lamp Camera\n";
        setenv("HOME", home.toLocal8Bit().constData(), 1);
        setenv("ORVEX_SIMCAM_CONFIG", SIMCAM_CONFIG, 1);
        Tkmokno::sysfsRoot = sysfs.toStdString();
        Tkmokno::messageHook = [this](const QString& caption, const QString& text) {
            boxes.push_back(caption + QStringLiteral(": ") + text);
        };
        Tkmokno::killProcess = [this] { ++kills; };
        platform::SetQuestionHook([this](const QString& caption, const QString& text, QMessageBox::StandardButton) {
            questions.push_back(caption + QStringLiteral(": ") + text);
            return QMessageBox::Yes;
        });
        platform::SetSaveDialogHook([this](QFileDialog* dialog) -> std::optional<QString> {
            proposed.push_back(QFileInfo(dialog->selectedFiles().value(0)).fileName());
            return exportTo;
        });
    }

    void TearDown() override {
        DestroyWindows();
        kp::Release();
        platform::SetQuestionHook(nullptr);
        platform::SetSaveDialogHook(nullptr);
        Tkmokno::messageHook = nullptr;
        Tkmokno::killProcess = nullptr;
    }

    // "Save Spectrum as [Tab] separated &TXT" into the test's folder.
    QByteArray Export(const QString& name) {
        exportTo = tmp.path() + QLatin1Char('/') + name;
        platform::Click(main->savetxtmn);
        EXPECT_EQ(main->StstBar->currentMessage(), QStringLiteral("Creating TXT file: ") + exportTo);
        return ReadAll(exportTo);
    }

    QTemporaryDir tmp;
    QString home, exportTo;
    Thlokno* main = nullptr;
    std::vector<QString> boxes, questions, proposed;
    int kills = 0;
};

TEST_F(EndToEnd, SavedConfigurationToLiveLinesToFrozenTextExport) {
    // The program's start; the default configuration does not connect.
    main = StartApplication();
    main->show();
    ASSERT_TRUE(RunUntil([] { return kp::kmokno && kp::kamLivef && kp::ttotalokno && kp::stripWidth > 0; }));
    Tkmokno* const k = kp::kmokno;
    EXPECT_EQ(k->MVid1, nullptr);

    // A saved configuration for the lamp camera: auto-connect, and a strip
    // over the band scaled so that the lines fall on their wavelengths.
    const QString configDir = QString::fromStdString(kp::configDir);
    ASSERT_TRUE(configDir.startsWith(home)) << configDir.toStdString();
    const QString saved = configDir + QStringLiteral("/lamp.cfg");
    std::ofstream(saved.toStdString())
        << "[Strip]\nTop=237\nLeft=220\nWidth=1070\nHeight=50\nLow_nm=400\nHigh_nm=850\nType=0\n"
        << "[Program]\nAutoConnect=1\n"
        << "[Camera]\nResolution=BGR3 - 1280\xC3\x97" "720\nName=0 ORVEX Lamp Camera\nLevelCut=0\nFramerate=30\n";

    // Opening the submenu lists it; choosing it asks, then loads it.
    emit main->MenuItem24->aboutToShow();
    QAction* item = nullptr;
    for (QAction* a : main->MenuItem24->actions())
        if (a->text() == QStringLiteral(" lamp.cfg")) item = a;
    ASSERT_NE(item, nullptr);
    platform::Click(item);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], QStringLiteral("ORVEX: Do you want to load configuration?\n\n") + saved);
    EXPECT_EQ(kp::currentConfigFile, saved.toStdString());

    // Connected with the saved strip, frames flow and the lines show in the
    // spectrum that the redraws push into the history (freezing shows that).
    ASSERT_TRUE(RunUntil([k] { return k->MVid1 && k->FramesHandled() >= 5; })) << "no frames";
    EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Disco&nnect /dev/video0!"));
    EXPECT_EQ(std::make_pair(kp::stripWidth, kp::stripHeight), std::make_pair(1070, 50));
    const std::size_t green = static_cast<std::size_t>(567 - kp::stripLeft);
    ASSERT_LT(green, kp::spectrum.size());
    ASSERT_TRUE(RunUntil([green] {
        return kp::history[0][green][kp::maximum] > 4 * kp::history[0][50][kp::maximum] &&
               kp::spectrum[green][kp::maximum] > 4 * kp::spectrum[50][kp::maximum];
    })) << "the lines never showed";

    // Freeze with the menu item; the export carries the frozen spectrum.
    platform::Click(main->freezemn);
    ASSERT_TRUE(main->freezemn->isChecked());
    EXPECT_TRUE(main->Histla->isChecked());
    EXPECT_EQ(main->measspgb->title(), QStringLiteral(" Me&asured Spectra - Frozen! "));
    const kp::xdata frozen = kp::spectrum;
    const QByteArray first = Export(QStringLiteral("lamp.txt"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ORVEX-spectra_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$"))
                    .match(proposed[0])
                    .hasMatch())
        << proposed[0].toStdString();

    EXPECT_FALSE(first.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(first.contains('\r'));
    EXPECT_TRUE(first.endsWith('\n'));
    const SpectrumFile f = ParseSpectrumFile(first);
    EXPECT_EQ(f.header, (std::vector<QString>{QStringLiteral(";Device: \t0 ORVEX Lamp Camera"),
                                              QString::fromUtf8(";Resolution: \t1280\u00D7720"),
                                              QString::fromUtf8(";Spectra: \t1070\u00D750"),
                                              QStringLiteral(";px\tnm\tB\tG\tR\tmean\tMax\tFiltered")}));
    EXPECT_TRUE(first.startsWith(";Device: "));  // the header comes first
    EXPECT_TRUE(f.bad.empty()) << f.bad.front().toStdString();
    ASSERT_EQ(f.rows.size(), 1070u);
    for (std::size_t c = 0; c < f.rows.size(); ++c) ASSERT_EQ(f.rows[c].column, static_cast<int>(c));

    // The exported Max wave peaks where the lamp's lines are, and nowhere
    // else. Every frame carries the same picture and each line is a Gaussian
    // profile centred on a whole frame column, falling by at least 7% of its
    // height one column away: several levels even for the weakest line, while
    // the noise averaged over the 50 rows moves a value by well under one. So
    // the peak is the line's own column (strip column 0 is frame column 219,
    // the left position minus one), and its nm is that column on the linear
    // 400..850 scale, as written with two decimals. The lamp's table gives the
    // wavelengths to 0.1 nm at scale columns counted from frame column 220:
    // within 0.2 nm, plus that one column (0.42 nm), so the line's listed
    // wavelength is met within 0.65 nm.
    const std::vector<int> peaks = LocalMaxima(f.rows, Field(kp::maximum));
    ASSERT_EQ(peaks.size(), std::size(kLines)) << "maxima at wrong places or missing";
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const LampLine& line = kLines[i];
        const Row& r = f.rows[static_cast<std::size_t>(peaks[i])];
        SCOPED_TRACE(line.nm);
        EXPECT_EQ(peaks[i], line.column - kp::stripLeft);
        EXPECT_NEAR(r.v[kNm], 400 + peaks[i] * 450.0 / 1070, 0.005);
        EXPECT_NEAR(r.v[kNm], line.nm, 0.65);
        for (int c : {kp::blue, kp::green, kp::red}) {
            if (line.dominant < 0 || c == line.dominant) continue;
            EXPECT_GT(r.v[Field(static_cast<kp::SpectrumIndex>(line.dominant))],
                      r.v[Field(static_cast<kp::SpectrumIndex>(c))])
                << "channel " << c;
        }
        // The file holds the frozen spectrum's absolute values to two decimals.
        const kp::SpectrumColumn& s = frozen[static_cast<std::size_t>(peaks[i])];
        for (int c : {kp::blue, kp::green, kp::red, kp::mean, kp::maximum, kp::filtered})
            EXPECT_NEAR(r.v[Field(static_cast<kp::SpectrumIndex>(c))], s[static_cast<std::size_t>(c)], 0.005001);
    }

    // While frozen, frames keep arriving and a level cut now changes what they
    // would give (the continuum drops to 1), yet the spectrum stays as it was.
    const std::uint64_t before = k->FramesHandled();
    k->levcutUD->Associate()->setText(QStringLiteral("29"));
    k->levcutUD->Step(platform::UDBtnType::btNext);
    ASSERT_EQ(kp::levelCut, 30);
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= before + 10; })) << "frames stopped";
    QCoreApplication::processEvents();
    EXPECT_TRUE(kp::spectrum == frozen) << "the frozen spectrum changed";
    EXPECT_EQ(Export(QStringLiteral("again.txt")), first);

    // Back to live with the button: the next frames bring the level cut.
    main->Histla->click();
    EXPECT_FALSE(main->freezemn->isChecked());
    EXPECT_EQ(main->Histla->text(), QStringLiteral("&Live"));
    EXPECT_TRUE(RunUntil([] { return kp::spectrum[50][kp::maximum] == 1.0; })) << "live frames did not return";

    EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
    EXPECT_EQ(kills, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Also when the tests are only listed (discovery runs without the test environment).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
