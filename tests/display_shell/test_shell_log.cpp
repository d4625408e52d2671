// The measurement log from the main window: Keep, exports entering the log,
// the Log window's overlays, rename, delete and export, and the log across a
// restart.
#include <QFileDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <filesystem>

#include "app/appstate.h"
#include "display/logwindow.h"
#include "platform/imagewidget.h"
#include "shell_fixture.h"
#include "tests/storage/tempdir.h"

namespace {

namespace fs = std::filesystem;

class MeasurementLog : public Shell {
  protected:
    void SetUp() override {
        Shell::SetUp();
        fs::remove_all(w->LogFolder());
        w->LoadMeasurementLog();
        w->GrafIM->SetPictureSize(420, 300);
        platform::SetMessageHook([this](const platform::ShownMessage& m) { shown += m.text.toStdString(); });
    }
    void TearDown() override {
        platform::SetSaveDialogHook(nullptr);
        platform::SetMessageHook(nullptr);
        Shell::TearDown();
    }
    // Every column at level (all waves).
    static void Level(double level) {
        for (int c = 0; c < kp::stripWidth; ++c)
            for (int f = 0; f < 7; ++f) kp::spectrum[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] = level;
    }
    int Count(platform::TColor colour, int x0 = 0, int y0 = 0) const {
        const platform::Canvas& c = w->GrafIM->canvas();
        int n = 0;
        for (int y = y0; y < c.Height(); ++y)
            for (int x = x0; x < c.Width(); ++x) n += c.Pixel(x, y) == colour;
        return n;
    }
    std::string shown;
};

TEST_F(MeasurementLog, KeepTwiceAndBothDrawOverTheGraphWithTheirLegend) {
    Level(60);
    w->keepmnClick();
    Level(140);
    w->keepmn->trigger();  // the menu item, as Ctrl+K starts it
    const mlog::Log& log = w->MeasurementLog();
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].name, "Spectrum 1");
    EXPECT_EQ(log.Entries()[0].values[10], 60);
    EXPECT_EQ(log.Entries()[1].values[10], 140);
    EXPECT_EQ(log.Entries()[1].source, mlog::Source::Camera);
    EXPECT_NE(w->StstBar->currentMessage().toStdString().find("Kept \"Spectrum 2\" in the measurement log"),
              std::string::npos);
    EXPECT_EQ(w->keepmn->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));

    Level(220);
    // Twice: the first redraw of a canvas takes its labels' font as made.
    w->RedrawSpectrum();
    w->RedrawSpectrum();
    const QImage without = w->GrafIM->Picture().copy();
    w->showlogmnClick();
    ASSERT_NE(w->logokno, nullptr);
    QTreeWidget* tree = w->logokno->logtree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(2).toStdString(), "intensity");
    EXPECT_EQ(tree->topLevelItem(1)->text(3).toStdString(), "camera");
    // Checked as the user checks them.
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    ASSERT_EQ(w->Overlays().size(), 2u);
    w->RedrawSpectrum();
    const int width = w->GrafIM->canvas().Width();
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const graph::Overlay& o = w->Overlays()[k];
        EXPECT_EQ(o.legend, log.Entries()[k].name + "  " + spectrumio::IsoTimeUtc(log.Entries()[k].when));
        EXPECT_EQ(o.colour, graph::OverlayColour(k));
        EXPECT_GT(Count(o.colour), 90);  // the line across the strip, and the legend
        // The legend, at the top right: the mark and the name in the colour.
        EXPECT_GT(Count(o.colour, width / 3, 0) - Count(o.colour, width / 3, 40), 20);
    }
    // The overlays stand at their levels.
    const int x = kp::graphLeft + 50;
    EXPECT_EQ(w->GrafIM->canvas().Pixel(x, kp::graphBaseY - 60), graph::OverlayColour(0));
    EXPECT_EQ(w->GrafIM->canvas().Pixel(x, kp::graphBaseY - 140), graph::OverlayColour(1));
    // In relative mode they stand over the relative base, as the live mean does.
    Level(100);
    w->currtorelativeClick();  // the base: the live 100
    w->relativemn->setChecked(true);
    w->RedrawSpectrum();
    const graph::GraphFit fit = w->CurrentFit();
    EXPECT_EQ(w->GrafIM->canvas().Pixel(x, graph::RelativeValueY(fit.baseY, 140, 100, fit.zoom)),
              graph::OverlayColour(1));
    w->MenuItem22Click();
    w->relativemn->setChecked(false);
    Level(220);
    w->RedrawSpectrum();
    // Taken off again, the graph is what it was without them.
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    w->logokno->SetOverlay(log.Entries()[1].id, false);
    EXPECT_TRUE(w->Overlays().empty());
    w->RedrawSpectrum();
    EXPECT_TRUE(w->GrafIM->Picture() == without);
    EXPECT_EQ(shown, "");
}

TEST_F(MeasurementLog, ExportsEnterTheLogWhichSurvivesARestartWithItsChanges) {
    TempDir dir;
    Level(80);
    for (const char* name : {"a.csv", "b.txt", "c.jdx"}) {
        const std::string path = dir.path + "/" + name;
        platform::SetSaveDialogHook(
            [path](QFileDialog*) -> std::optional<QString> { return QString::fromStdString(path); });
        if (std::string(name) == "b.txt")
            w->savetxtmnClick();
        else
            w->WriteSpectrumData(QString::fromStdString(path));
        ASSERT_TRUE(fs::exists(path)) << name;
    }
    w->keepmnClick();
    ASSERT_EQ(w->MeasurementLog().Entries().size(), 4u);
    EXPECT_EQ(w->MeasurementLog().Entries()[1].name, "b.txt");
    w->showlogmnClick();
    const std::uint64_t first = w->MeasurementLog().Entries()[0].id, fourth = w->MeasurementLog().Entries()[3].id;
    // Renamed as the user edits the name in the list (the new name is cleaned).
    w->logokno->logtree->topLevelItem(0)->setText(0, QStringLiteral("lamp\t"));
    EXPECT_EQ(w->MeasurementLog().Entries()[0].name, "lamp ");
    EXPECT_EQ(w->logokno->logtree->topLevelItem(0)->text(0), QStringLiteral("lamp "));
    ASSERT_TRUE(w->logokno->Rename(first, QStringLiteral("lamp")));
    w->logokno->Select({w->MeasurementLog().Entries()[2].id});
    w->logokno->DeleteSelected();
    w->logokno->SetOverlay(fourth, true);

    // Export of the selection: one combined CSV, and a folder of single files.
    w->logokno->Select({first, fourth});
    ASSERT_TRUE(w->logokno->ExportCombined(QString::fromStdString(dir.path + "/all.csv")));
    EXPECT_NE(ReadFile(dir.path + "/all.csv").find("\nnm,lamp,Spectrum 4\n"), std::string::npos);
    ASSERT_TRUE(w->logokno->ExportFiles(QString::fromStdString(dir.path + "/single")));
    EXPECT_TRUE(fs::exists(dir.path + "/single/01-lamp.csv"));
    EXPECT_TRUE(fs::exists(dir.path + "/single/02-Spectrum 4.csv"));

    // A lower maximum drops the oldest, and the window says how many.
    w->logokno->maximumSE->setValue(2);
    EXPECT_EQ(w->logokno->Status().toStdString(),
              "The measurement log keeps at most 2 entries: the oldest entry was dropped.");
    ASSERT_EQ(w->MeasurementLog().Entries().size(), 2u);
    EXPECT_EQ(w->OverlayIds(), std::vector<std::uint64_t>{fourth});

    // A new window over the same configuration folder.
    w.reset();
    w = std::make_unique<Thlokno>();
    Drain();
    const mlog::Log& log = w->MeasurementLog();
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Maximum(), 2u);
    EXPECT_EQ(log.Entries()[0].name, "b.txt");
    EXPECT_EQ(log.Entries()[1].name, "Spectrum 4");
    EXPECT_EQ(log.Entries()[1].values[5], 80);

    // A damaged index: said in the status bar, and the entries recovered from their files.
    w.reset();
    WriteFile(kp::configDir + "/log/index", "garbage");
    w = std::make_unique<Thlokno>();
    Drain();
    EXPECT_NE(w->StstBar->currentMessage().toStdString().find("was damaged"), std::string::npos)
        << w->StstBar->currentMessage().toStdString();
    EXPECT_EQ(w->MeasurementLog().Entries().size(), 2u);
    EXPECT_EQ(shown, "");
}

}  // namespace
