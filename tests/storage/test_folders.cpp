// The folder each kind of file dialog opens in: remembered per kind in a
// section of its own, beside the settings of the program's own file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/inifile.h"
#include "storage/config.h"
#include "storage/folders.h"
#include "tests/storage/tempdir.h"

using namespace storage;

TEST(Folders, EachKindRemembersItsOwnFolderAndTheSettingsStay) {
    TempDir dir;
    const std::string ini = dir.path + "/Default.orvex";
    const std::string home = dir.path + "/home";
    for (const char* sub : {"/home", "/spectra", "/pictures", "/refs"})
        std::filesystem::create_directory(dir.path + sub);
    // A file from before the section: its settings load, and every kind starts at home.
    ConfigValues v;
    v.topud = 123;
    v.nmMin = 390;
    ASSERT_TRUE(SaveConfiguration(ini, v).ok);
    for (FolderKind k :
         {FolderKind::Spectra, FolderKind::GraphImages, FolderKind::SpectrumImages, FolderKind::References})
        EXPECT_EQ(StartFolder(ini, k, home), home) << FolderKey(k);

    ASSERT_TRUE(RememberFolder(ini, FolderKind::Spectra, dir.path + "/spectra/a.csv"));
    ASSERT_TRUE(RememberFolder(ini, FolderKind::SpectrumImages, dir.path + "/pictures/lamp.png"));
    ASSERT_TRUE(RememberFolder(ini, FolderKind::References, dir.path + "/refs/white.txt"));
    EXPECT_EQ(StartFolder(ini, FolderKind::Spectra, home), dir.path + "/spectra");
    EXPECT_EQ(StartFolder(ini, FolderKind::SpectrumImages, home), dir.path + "/pictures");
    EXPECT_EQ(StartFolder(ini, FolderKind::References, home), dir.path + "/refs");
    EXPECT_EQ(StartFolder(ini, FolderKind::GraphImages, home), home);

    // The settings are untouched, and saving them again keeps the folders.
    ConfigValues back;
    ASSERT_TRUE(LoadConfiguration(ini, back));
    EXPECT_EQ(back.topud, 123);
    EXPECT_EQ(back.nmMin, 390);
    back.nmMin = 400;
    ASSERT_TRUE(SaveConfiguration(ini, back).ok);
    EXPECT_EQ(StartFolder(ini, FolderKind::Spectra, home), dir.path + "/spectra");
    const platform::IniFile file = platform::IniFile::FromFile(ini);
    EXPECT_EQ(file.ReadString(FoldersSection, "References", ""), dir.path + "/refs");
    // The settings as compared for the close question do not name folders.
    EXPECT_EQ(SettingsText(back).find("Folders"), std::string::npos);
}

TEST(Folders, AFolderThatIsGoneOrAFileThatCannotBeReadFallsBack) {
    TempDir dir;
    const std::string ini = dir.path + "/Default.orvex";
    const std::string home = dir.path;
    // No file yet: remembering creates it with the section alone.
    std::filesystem::create_directory(dir.path + "/stick");
    ASSERT_TRUE(RememberFolder(ini, FolderKind::GraphImages, dir.path + "/stick/g.png"));
    EXPECT_EQ(StartFolder(ini, FolderKind::GraphImages, home), dir.path + "/stick");
    std::filesystem::remove(dir.path + "/stick");
    EXPECT_EQ(StartFolder(ini, FolderKind::GraphImages, home), home);
    // Nowhere to keep it: nothing happens.
    EXPECT_TRUE(RememberFolder("", FolderKind::Spectra, dir.path + "/x.csv"));
    EXPECT_EQ(StartFolder("", FolderKind::Spectra, home), home);

    // A settings file that cannot be read is never overwritten by the folders.
    if (::geteuid() != 0) {
        WriteFile(ini, "[Strip]\ntopud=5\n");
        ASSERT_EQ(::chmod(ini.c_str(), 0200), 0);
        std::string why;
        EXPECT_FALSE(RememberFolder(ini, FolderKind::Spectra, dir.path + "/x.csv", &why));
        EXPECT_FALSE(why.empty());
        ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
        EXPECT_EQ(ReadFile(ini), "[Strip]\ntopud=5\n");
    }
}
