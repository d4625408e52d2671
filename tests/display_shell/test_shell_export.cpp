// The main window's spectrum exports when the file cannot be written whole,
// and through symbolic links.
#include <QFileDialog>

#include "platform/application.h"
#include "platform/imagewidget.h"
#include "shell_fixture.h"
#include "tests/storage/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Export : public Shell {
  protected:
    void TearDown() override {
        platform::SetSaveDialogHook(nullptr);
        platform::SetApplicationErrorHook(nullptr);
        Shell::TearDown();
    }
    std::string shown;  // what reached the application's error dialog
    void SetUp() override {
        Shell::SetUp();
        platform::SetApplicationErrorHook([this](const QString& t) { shown += t.toStdString(); });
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
                platform::SetApplicationErrorHook([&](const QString& t) { text = t.toStdString(); });
                w->saveimgmnClick();
                return text;
            });
            EXPECT_EQ(reported, "Unable to save the spectrum image to \"" + path + "\": File too large") << where;
            if (hasEarlier)
                EXPECT_EQ(ReadFile(path), earlier) << where;
            else
                EXPECT_FALSE(fs::exists(path)) << where;
            EXPECT_EQ(DirEntries(dir.path), hasEarlier ? std::vector<std::string>{"s.png"} : std::vector<std::string>{})
                << where;
        }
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

    // An image that cannot be written says nothing of a save.
    const std::string missing = dir.path + "/no/such/folder/s.png";
    ChooseInDialogs(missing);
    w->saveimgmnClick();
    EXPECT_NE(shown, "");
    EXPECT_EQ(w->StstBar->currentMessage(), QStringLiteral(" Spectra Image copied to clipboard..."));
}

}  // namespace
