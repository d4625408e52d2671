// The measurement log without a window: the bounded list, its files in a
// folder (with damaged ones), and the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "mlog/mlog.h"
#include "spectrumio/formats.h"
#include "tests/storage/tempdir.h"

namespace {

namespace fs = std::filesystem;
// Undefined values are stored as quiet NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A spectrum of n columns from nm0 at step nm, values value(k) (NaN allowed).
template <typename Value>
mlog::Entry Spectrum(const std::string& name, int n, double nm0, double step, Value value) {
    // Rows carry pixel k, wavelength nm0 + step * k and v in every value field, with values
    // mirroring v; the time, source and facts are fixed so saved and loaded entries can be
    // compared field by field.
    mlog::Entry e;
    e.name = name;
    e.when = 1765000000;
    e.source = mlog::Source::Picture;
    e.facts = {{"program", "ORVEX test"}, {"source", "picture lamp.png"}};
    for (int k = 0; k < n; ++k) {
        const double v = value(k);
        e.rows.push_back(spectrumio::Row{double(k), nm0 + step * k, v, v, v, v, v, v});
        e.values.push_back(v);
    }
    return e;
}

// Five columns, the mode's value undefined at the middle one.
mlog::Entry Small(const std::string& name) {
    // Values are 0.1, 10.1, 20.1, 30.1, 40.1; only values[2] is made undefined, and rows[2] keeps
    // 20.1.
    mlog::Entry e = Spectrum(name, 5, 400, 1, [](int k) { return 10.0 * k + 0.1; });
    e.values[2] = kNaN;
    return e;
}

TEST(Log, AddRenameDeleteAndTheBoundWithItsMessage) {
    mlog::Log log;
    EXPECT_EQ(log.Maximum(), mlog::DefaultMaximum);
    // Lowering the bound to 3 on an empty log drops nothing, so no message.
    EXPECT_TRUE(log.SetMaximum(3).message.empty());
    std::vector<std::uint64_t> ids;
    for (const char* n : {"a", "b", "c"}) {
        const mlog::AddResult r = log.Add(Small(n));
        EXPECT_EQ(r.dropped, 0u);
        EXPECT_EQ(r.message, "");
        ids.push_back(r.id);
    }
    // The fourth entry drops the oldest, "a", so its id is no longer found, and its empty name is
    // replaced, here with "Spectrum 4".
    const mlog::AddResult fourth = log.Add(Small(""));
    EXPECT_EQ(fourth.dropped, 1u);
    EXPECT_EQ(fourth.message, "The measurement log keeps at most 3 entries: the oldest entry was dropped.");
    ASSERT_EQ(log.Entries().size(), 3u);
    EXPECT_EQ(log.Entries().front().name, "b");
    EXPECT_EQ(log.Entries().back().name, "Spectrum 4");  // an empty name gets one
    EXPECT_EQ(log.Find(ids[0]), nullptr);

    // Tab and newline in a new name become spaces; renaming or deleting an id no longer in the log
    // returns false.
    EXPECT_TRUE(log.Rename(ids[1], "lamp\tnew\nline"));
    EXPECT_EQ(log.Find(ids[1])->name, "lamp new line");
    EXPECT_FALSE(log.Rename(ids[0], "gone"));
    EXPECT_TRUE(log.Delete(ids[2]));
    EXPECT_FALSE(log.Delete(ids[2]));
    EXPECT_EQ(log.Entries().size(), 2u);

    // Three more adds to the two remaining entries fill the log to 3; lowering the bound to 1
    // drops the two oldest, with the plural message.
    for (int i = 0; i < 3; ++i) log.Add(Small("x"));
    const mlog::AddResult lower = log.SetMaximum(1);
    EXPECT_EQ(lower.dropped, 2u);
    EXPECT_EQ(lower.message, "The measurement log keeps at most 1 entries: the 2 oldest entries were dropped.");
    // A maximum of 0 is refused: nothing is dropped and the bound stays 1.
    EXPECT_EQ(log.SetMaximum(0).dropped, 0u);
    EXPECT_EQ(log.Maximum(), 1u);
    // Ids are never given twice, even after deletions.
    EXPECT_GT(log.Add(Small("y")).id, fourth.id + 3);
}

TEST(Log, SavesAndLoadsEveryValueExactlyWithUndefinedKept) {
    TempDir dir;
    const std::string folder = dir.path + "/log";
    mlog::Log log;
    log.SetMaximum(7);
    // A name with a comma and quotes and wavelengths with nine decimals test that the files keep
    // text and doubles exactly.
    mlog::Entry a = Spectrum("lamp, \"cfl\"", 50, 380.123456789, 0.7777777, [](int k) { return std::sqrt(k) / 3; });
    a.mode = "absorbance";
    a.modeColumn = "absorbance";
    a.values[3] = kNaN;
    a.source = mlog::Source::Camera;
    const std::uint64_t ida = log.Add(a).id;
    const std::uint64_t idb = log.Add(Small("b")).id;
    ASSERT_TRUE(mlog::SaveLog(log, folder).ok);

    mlog::LoadResult loaded = mlog::LoadLog(folder);
    EXPECT_EQ(loaded.message, "");
    EXPECT_EQ(loaded.log.Maximum(), 7u);
    ASSERT_EQ(loaded.log.Entries().size(), 2u);
    for (const mlog::Entry& want : log.Entries()) {
        const mlog::Entry* got = loaded.log.Find(want.id);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->name, want.name);
        EXPECT_EQ(got->when, want.when);
        EXPECT_EQ(got->source, want.source);
        EXPECT_EQ(got->mode, want.mode);
        EXPECT_EQ(got->modeColumn, want.modeColumn);
        EXPECT_EQ(got->facts, want.facts);
        ASSERT_EQ(got->rows.size(), want.rows.size());
        for (std::size_t i = 0; i < want.rows.size(); ++i) {
            // Exact equality on nm and filtered means the files must keep enough digits to give
            // back each double.
            EXPECT_EQ(got->rows[i].nm, want.rows[i].nm);
            EXPECT_EQ(got->rows[i].filtered, want.rows[i].filtered);
            // NaN never equals NaN, so undefined values are checked by isnan and only defined ones
            // compared.
            EXPECT_EQ(std::isnan(got->values[i]), std::isnan(want.values[i])) << i;
            if (!std::isnan(want.values[i])) {
                EXPECT_EQ(got->values[i], want.values[i]);
            }
        }
    }
    // A rename and a delete reach the disk; the deleted entry's file goes.
    loaded.log.Rename(idb, "renamed");
    loaded.log.Delete(ida);
    // With only idb listed in the third argument, the rename is still written and the deleted
    // entry's file is removed.
    ASSERT_TRUE(mlog::SaveLog(loaded.log, folder, {idb}).ok);
    EXPECT_FALSE(fs::exists(folder + "/" + mlog::EntryFileName(ida)));
    const mlog::LoadResult again = mlog::LoadLog(folder);
    ASSERT_EQ(again.log.Entries().size(), 1u);
    EXPECT_EQ(again.log.Entries()[0].name, "renamed");
    // NextId after loading stays beyond every id in the files.
    EXPECT_GT(again.log.NextId(), idb);
    // No folder yet: an empty log and nothing to say.
    const mlog::LoadResult none = mlog::LoadLog(dir.path + "/none");
    EXPECT_EQ(none.message, "");
    EXPECT_TRUE(none.log.Entries().empty());
}

TEST(Log, DamagedFilesGiveAMessageAndWhatCanBeRecovered) {
    TempDir dir;
    const std::string folder = dir.path + "/log";
    mlog::Log log;
    std::vector<std::uint64_t> ids;
    for (const char* n : {"one", "two", "three"}) ids.push_back(log.Add(Small(n)).id);
    ASSERT_TRUE(mlog::SaveLog(log, folder).ok);
    const std::string two = folder + "/" + mlog::EntryFileName(ids[1]);
    const std::string twoText = ReadFile(two);

    struct Case {
        const char* what;
        std::function<void()> damage;
        std::size_t recovered;
    };
    // Damage to the index alone loses no entry, so all three come back from their own files;
    // damage to entry "two" loses only that entry.
    const Case cases[] = {
        {"index of garbage", [&] { WriteFile(folder + "/index", std::string("\x01\xff garbage\n", 11)); }, 3},
        {"index a folder",
         [&] {
             fs::remove(folder + "/index");
             fs::create_directory(folder + "/index");
         },
         3},
        {"entry cut short", [&] { WriteFile(two, twoText.substr(0, twoText.size() / 2)); }, 2},
        {"entry number damaged",
         [&] {
             std::string t = twoText;
             // Replaces the four characters of the first line starting with 10.1 so that number no
             // longer parses.
             t.replace(t.find("\n10.1\t") + 1, 4, "x.yz");
             WriteFile(two, t);
         },
         2},
        {"entry empty", [&] { WriteFile(two, ""); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Saving, removing an index left as a folder and saving again gives each case an intact
        // folder whatever the last case did to it.
        ASSERT_TRUE(mlog::SaveLog(log, folder, ids).ok);
        if (fs::is_directory(folder + "/index")) fs::remove(folder + "/index");
        ASSERT_TRUE(mlog::SaveLog(log, folder, ids).ok);
        c.damage();
        const mlog::LoadResult r = mlog::LoadLog(folder);
        // The message names the folder and the count of entries recovered.
        EXPECT_NE(r.message.find("The measurement log in " + folder + " was damaged"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(std::to_string(c.recovered) + " entries were recovered"), std::string::npos)
            << r.message;
        EXPECT_EQ(r.log.Entries().size(), c.recovered);
        EXPECT_EQ(r.log.Entries().front().name, "one");
        // The next id stays beyond every id seen.
        EXPECT_GT(r.log.NextId(), ids[0]);
        if (fs::is_directory(folder + "/index")) fs::remove(folder + "/index");
    }
}

// Spectrum i covers 400 + 10i .. 600 + 10i at 2 nm; the value is i + 0.5k, and spectrum 5 is
// undefined at k = 50.
TEST(Export, CombinedCsvOfTenSpectraOnTheirCommonGrid) {
    std::vector<mlog::Entry> kept;
    for (int i = 0; i < 10; ++i)
        kept.push_back(Spectrum("lamp " + std::to_string(i) + (i == 3 ? ", with comma" : ""), 101, 400 + 10 * i, 2.0,
                                [i](int k) { return i == 5 && k == 50 ? kNaN : 1.0 * i + 0.5 * k; }));
    kept[9].rows.resize(51);  // 490..590 at 2 nm; the finest spacing of all is 2 nm
    kept[9].values.resize(51);
    for (int k = 0; k < 51; ++k) kept[9].rows[k].nm = 490 + 2.0 * k;
    std::vector<const mlog::Entry*> list;
    for (const mlog::Entry& e : kept) list.push_back(&e);
    const std::vector<double> grid = mlog::CommonGrid(list);
    // The grid runs from the lowest start, 400, to the highest end, spectrum 8's 680, at the
    // finest spacing, 2 nm: (680 - 400) / 2 + 1 = 141 points.
    ASSERT_EQ(grid.size(), 141u);  // 400 .. 680 at 2 nm
    EXPECT_EQ(grid.front(), 400);
    EXPECT_EQ(grid.back(), 680);
    // ValueAt interpolates between rows: at 401 nm spectrum 0 lies between 0.0 and 0.5, giving
    // 0.25. Spectrum 1 starts at 410, so 401 is undefined, and 549 sits beside spectrum 5's
    // undefined 550.
    EXPECT_DOUBLE_EQ(mlog::ValueAt(kept[0], 401), 0.25);
    EXPECT_TRUE(std::isnan(mlog::ValueAt(kept[1], 401)));
    EXPECT_TRUE(std::isnan(mlog::ValueAt(kept[5], 549)));  // beside an undefined value

    const std::string csv = mlog::CombinedCsv(list, 1765000000, "ORVEX test");
    EXPECT_EQ(csv.rfind("# program: ORVEX test\n# time: 2025-12-06T05:46:40Z\n", 0), 0u) << csv.substr(0, 200);
    // A header line gives each spectrum's number, name, time, mode and source; the column header
    // quotes the name holding a comma.
    EXPECT_NE(csv.find("# spectrum 4: lamp 3, with comma; 2025-12-06T05:46:40Z; intensity; picture\n"),
              std::string::npos);
    EXPECT_NE(csv.find("\nnm,lamp 0,lamp 1,lamp 2,\"lamp 3, with comma\",lamp 4,"), std::string::npos);
    // Rows print nm with four decimals and values with six; a spectrum with nothing at that
    // wavelength leaves its cell empty.
    EXPECT_NE(csv.find("\n400.0000,0.000000,,,"), std::string::npos);
#ifndef ORVEX_DEBIAN_PYTHON
    GTEST_SKIP() << "no /usr/bin/python3 (./scripts/deps installs it with pandas)";
#else
    TempDir dir;
    WriteFile(dir.path + "/all.csv", csv);
    // pandas skips the '#' lines: 11 columns and 141 rows; non-empty counts 101, 100 (one
    // undefined) and 51; row 45 is 490 nm, spectrum 9's first value, 9.0.
    WriteFile(dir.path + "/read.py", R"(
import sys, pandas as pd
df = pd.read_csv(sys.argv[1], comment="#")
print(len(df.columns), len(df), "|".join(df.columns))
print(df["lamp 0"].count(), df["lamp 5"].count(), df["lamp 9"].count())
print(df["nm"].iloc[1], df["lamp 9"].iloc[45])
)");
    const std::string command =
        std::string(ORVEX_DEBIAN_PYTHON) + " " + dir.path + "/read.py " + dir.path + "/all.csv 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << out;
    EXPECT_EQ(out,
              "11 141 nm|lamp 0|lamp 1|lamp 2|lamp 3, with comma|lamp 4|lamp 5|lamp 6|lamp 7|lamp 8|lamp 9\n"
              "101 100 51\n"
              "402.0 9.0\n");
#endif
}

TEST(Export, SingleFilesInTheCsvExportFormatReadBack) {
    TempDir dir;
    mlog::Entry a = Small("a/b: lamp");
    mlog::Entry b = Small("dye");
    b.mode = "absorbance";
    b.modeColumn = "absorbance";
    // Files are numbered in list order from 01, and "/" and ":" in a name become "_", so "a/b:
    // lamp" gives "01-a_b_ lamp.csv".
    const mlog::ExportResult r = mlog::ExportSingleFiles({&a, &b}, dir.path + "/out");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.files, 2u);
    for (const std::string& name : {std::string("01-a_b_ lamp.csv"), std::string("02-dye.csv")}) {
        SCOPED_TRACE(name);
        const std::string text = ReadFile(dir.path + "/out/" + name);
        const spectrumio::ReadResult back = spectrumio::ReadSpectrumText(text);
        ASSERT_TRUE(back.ok) << back.message;
        ASSERT_EQ(back.rows.size(), 5u);
        // Row 4 is 404 nm with value 40.1 in the mean column, read back exactly.
        EXPECT_EQ(back.rows[4].nm, 404);
        EXPECT_EQ(back.rows[4].mean, 40.1);
    }
    EXPECT_NE(ReadFile(dir.path + "/out/02-dye.csv").find(",absorbance\n"), std::string::npos);
    // Row 2, whose value is undefined, is still written with its pixel and four-decimal
    // wavelength.
    EXPECT_NE(ReadFile(dir.path + "/out/02-dye.csv").find("\n2,402.0000,"), std::string::npos);
}

}  // namespace
