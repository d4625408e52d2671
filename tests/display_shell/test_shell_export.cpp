// The main window's spectrum exports when the file cannot be written whole,
// and through symbolic links.
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <algorithm>

#include "app/appstate.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "shell_fixture.h"
#include "storage/spectrumfile.h"
#include "tests/storage/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Export : public Shell {
  protected:
    void TearDown() override {
        platform::SetSaveDialogHook(nullptr);
        platform::SetMessageHook(nullptr);
        Shell::TearDown();
    }
    std::string shown;  // the texts of the boxes shown
    void SetUp() override {
        Shell::SetUp();
        platform::SetMessageHook([this](const platform::ShownMessage& m) { shown += m.text.toStdString(); });
        // The graph as a shown window has it.
        w->GrafIM->SetPictureSize(420, 300);
        w->RedrawSpectrum();
        ASSERT_FALSE(w->GrafIM->Picture().isNull());
    }
    void ChooseInDialogs(const std::string& path) {
        platform::SetSaveDialogHook(
            [path](QFileDialog*) -> std::optional<QString> { return QString::fromStdString(path); });
    }
};

// A disk that fills up (a file-size limit in a child process): the image is
// reported in the application's error dialog with the system's message, and
// an earlier file under the name stays byte for byte.
TEST_F(Export, ImageThatDoesNotFitIsReportedAndKeepsTheEarlierFile) {
    TempDir dir;
    const std::string path = dir.path + "/s.png";
    ChooseInDialogs(path);
    w->saveimgmnClick();
    ASSERT_EQ(shown, "");
    const std::size_t whole = ReadFile(path).size();
    ASSERT_GT(whole, 100u);
    fs::remove(path);

    const std::string earlier = "an earlier picture";
    for (const bool hasEarlier : {false, true}) {
        for (const rlim_t limit : {rlim_t{0}, rlim_t{whole / 2}}) {
            const std::string where =
                (hasEarlier ? "earlier file, limit " : "no earlier file, limit ") + std::to_string(limit);
            if (hasEarlier) WriteFile(path, earlier);
            const std::string reported = InChildWithFileSizeLimit(limit, [&] {
                std::string text = "nothing shown";
                platform::SetMessageHook([&](const platform::ShownMessage& m) {
                    text = m.caption.toStdString() + "|" + m.text.toStdString();
                });
                w->saveimgmnClick();
                return text;
            });
            EXPECT_EQ(reported, "ORVEX Error|Unable to save the spectrum image to \"" + path + "\": File too large")
                << where;
            if (hasEarlier)
                EXPECT_EQ(ReadFile(path), earlier) << where;
            else
                EXPECT_FALSE(fs::exists(path)) << where;
            EXPECT_EQ(DirEntries(dir.path), hasEarlier ? std::vector<std::string>{"s.png"} : std::vector<std::string>{})
                << where;
        }
    }
}

// Every way an export can fail reaches the user in one box: the text file in
// a plain box captioned with the application's name, the image in the error
// box.
// Nothing is left under the name, and the file that existed stays. Every
// format's failure has the same error box, and the status bar says the
// export failed (it no longer says the file is being created).
TEST_F(Export, EveryFailureIsShownInItsBox) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir.path + "/folder.csv").c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* file;    // under the temporary folder
        bool missingFolder;  // else: a disk with no room (a file-size limit)
        bool nullPicture;
        std::string expected;  // caption, icon, text and status; <path> stands for the file chosen
    };
    const Case cases[] = {
        {"text, no folder", "no/such/folder/s.txt", true, false,
         "ORVEX Error|critical|Error in file operation Rewrite: No such file or directory\n<path>"
         "| Export failed: Error in file operation Rewrite: No such file or directory (<path>)"},
        {"text, disk full", "s.txt", false, false,
         "ORVEX Error|critical|Error in file operation Write: File too large\n<path>"
         "| Export failed: Error in file operation Write: File too large (<path>)"},
        {"csv, no folder", "no/such/folder/s.csv", true, false,
         "ORVEX Error|critical|Error in file operation Rewrite: No such file or directory\n<path>"
         "| Export failed: Error in file operation Rewrite: No such file or directory (<path>)"},
        {"csv, a folder", "folder.csv", true, false,
         "ORVEX Error|critical|Error in file operation Rewrite: Is a directory\n<path>"
         "| Export failed: Error in file operation Rewrite: Is a directory (<path>)"},
        {"jcamp, disk full", "s.jdx", false, false,
         "ORVEX Error|critical|Error in file operation Write: File too large\n<path>"
         "| Export failed: Error in file operation Write: File too large (<path>)"},
        {"image, no folder", "no/such/folder/s.png", true, false,
         "ORVEX Error|critical|Unable to save the spectrum image to \"<path>\": No such file or directory"
         "| Export failed: Unable to save the spectrum image to \"<path>\": No such file or directory"},
        {"image, disk full", "s.png", false, false,
         "ORVEX Error|critical|Unable to save the spectrum image to \"<path>\": File too large"
         "| Export failed: Unable to save the spectrum image to \"<path>\": File too large"},
        {"image, no picture", "s.png", false, true,
         "ORVEX Error|critical|Unable to save the spectrum image to \"<path>\": "
         "the picture cannot be encoded as PNG"
         "| Export failed: Unable to save the spectrum image to \"<path>\": the picture cannot be encoded as PNG"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path + "/" + c.file;
        const std::string ext = fs::path(path).extension().string();
        if (!c.missingFolder) WriteFile(path, "earlier");
        if (c.nullPicture) w->GrafIM->SetPictureSize(0, 0);
        ChooseInDialogs(path);
        const rlim_t limit = c.missingFolder || c.nullPicture ? RLIM_INFINITY : 0;
        const std::string reported = InChildWithFileSizeLimit(limit, [&] {
            std::string text = "nothing shown";
            platform::SetMessageHook([&](const platform::ShownMessage& m) {
                text = m.caption.toStdString() + "|" +
                       (m.icon == QMessageBox::Critical      ? "critical"
                        : m.icon == QMessageBox::Information ? "information"
                                                             : "other") +
                       "|" + m.text.toStdString();
            });
            if (ext == ".png")
                w->saveimgmnClick();
            else if (ext == ".csv")
                w->savecsvmnClick();
            else if (ext == ".jdx")
                w->savejdxmnClick();
            else
                w->savetxtmnClick();
            return text + "|" + w->StstBar->currentMessage().toStdString();
        });
        std::string expected = c.expected;
        for (std::size_t at; (at = expected.find("<path>")) != std::string::npos;) expected.replace(at, 6, path);
        EXPECT_EQ(reported, expected) << c.name;
        std::vector<std::string> left{"folder.csv"};
        if (!c.missingFolder) left.push_back(fs::path(path).filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(DirEntries(dir.path), left) << c.name;
        if (!c.missingFolder) {
            EXPECT_EQ(ReadFile(path), "earlier") << c.name;
            fs::remove(path);
        }
        if (c.nullPicture) w->GrafIM->SetPictureSize(420, 300);
    }
}

TEST_F(Export, BothExportsWriteThroughALink) {
    TempDir dir;
    fs::create_directory(dir.path + "/real");
    for (const char* name : {"s.txt", "s.png"}) {
        WriteFile(dir.path + "/real/" + name, "old");
        fs::create_symlink(std::string("real/") + name, dir.path + "/" + name);
    }
    ChooseInDialogs(dir.path + "/s.txt");
    w->savetxtmnClick();
    ChooseInDialogs(dir.path + "/s.png");
    w->saveimgmnClick();
    EXPECT_EQ(shown, "");
    for (const char* name : {"s.txt", "s.png"}) {
        EXPECT_TRUE(fs::is_symlink(dir.path + "/" + name)) << name;
        EXPECT_NE(ReadFile(dir.path + "/real/" + name), "old") << name;
    }
    EXPECT_EQ(ReadFile(dir.path + "/real/s.txt").rfind(";Device: \t", 0), 0u);
    EXPECT_EQ(ReadFile(dir.path + "/real/s.png").substr(1, 3), "PNG");
    EXPECT_EQ(DirEntries(dir.path + "/real"), (std::vector<std::string>{"s.png", "s.txt"}));
}

// After each export the status bar names what was written and where; the
// text file and the clipboard keep their own texts, which say so already.
TEST_F(Export, StatusBarNamesWhatWasWritten) {
    TempDir dir;
    ChooseInDialogs(dir.path + "/s.txt");
    w->savetxtmnClick();
    EXPECT_EQ(w->StstBar->currentMessage().toStdString(), "Creating TXT file: " + dir.path + "/s.txt");
    ChooseInDialogs(dir.path + "/s.png");
    w->saveimgmnClick();
    EXPECT_EQ(w->StstBar->currentMessage().toStdString(), "Saved spectrum image to " + dir.path + "/s.png");
    w->graphtoclipmnClick();
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Spectra Image copied to clipboard..."));

    // An image that cannot be written says nothing of a save: the export failed.
    const std::string missing = dir.path + "/no/such/folder/s.png";
    ChooseInDialogs(missing);
    w->saveimgmnClick();
    EXPECT_NE(shown, "");
    EXPECT_EQ(w->StstBar->currentMessage().toStdString(),
              " Export failed: Unable to save the spectrum image to \"" + missing + "\": No such file or directory");
}

}  // namespace

namespace {

// A saved spectrum of 20 rows from firstNm, 5 nm apart, mean 7 everywhere.
std::string SpectrumFrom(double firstNm) {
    storage::SpectrumHeader h;
    h.device = "test";
    h.videoWidth = 640;
    h.videoHeight = 480;
    h.stripWidth = 20;
    h.stripHeight = 5;
    kp::xdata rows(20);
    for (auto& c : rows) c.fill(7);
    return storage::SpectrumText(h, rows, [firstNm](int k) { return firstNm + 5.0 * k; });
}

// The strip's 100 columns run from 400 nm, 4 nm apart.
TEST_F(Export, ReferenceWithoutAWavelengthInCommonIsRefusedAndTheOldOneKept) {
    TempDir dir;
    std::fill(kp::referenceWave.begin(), kp::referenceWave.end(), 3.0);
    const std::vector<double> before = kp::referenceWave;
    const QString far = QString::fromStdString(dir.path + "/uv.txt");
    ASSERT_TRUE(storage::WriteTextFile(far.toStdString(), SpectrumFrom(200)).ok);  // 200..295 nm
    EXPECT_FALSE(w->LoadReferenceSpectrum(far));
    EXPECT_TRUE(kp::referenceWave == before);
    for (const std::string& text : {shown, w->StstBar->currentMessage().toStdString()}) {
        EXPECT_NE(text.find("200.0 - 295.0 nm"), std::string::npos) << text;
        EXPECT_NE(text.find("400.0 - 796.0 nm"), std::string::npos) << text;
        EXPECT_NE(text.find("unchanged"), std::string::npos) << text;
    }

    // Only the strip's first column in common: loaded, and the status says how much.
    const QString edge = QString::fromStdString(dir.path + "/edge.txt");
    ASSERT_TRUE(storage::WriteTextFile(edge.toStdString(), SpectrumFrom(305)).ok);  // 305..400 nm
    shown.clear();
    EXPECT_TRUE(w->LoadReferenceSpectrum(edge));
    EXPECT_EQ(shown, "");
    EXPECT_EQ(kp::referenceWave[0], 7.0);
    EXPECT_EQ(kp::referenceWave[50], 0.0);
    EXPECT_TRUE(
        w->StstBar->currentMessage().endsWith(QStringLiteral("(it covers 1 of 100 strip columns; the "
                                                             "others are 0)")))
        << w->StstBar->currentMessage().toStdString();
}

}  // namespace
