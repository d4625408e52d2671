// The command line in-process: what it runs, what it refuses, and that the
// toolkit's own options reach the application object untouched.
#include <gtest/gtest.h>

#include "cli/cli.h"

namespace {

struct Row {
    QStringList args;  // after the program's path
    bool runWindows;
    int exitCode;
    const char* outStart;  // beginning of the standard output text; "" for none
    const char* errPart;   // part of the standard error text
};

TEST(CommandLine, OptionsAndExitCodes) {
    const Row rows[] = {
        {{}, true, 0, "", ""},
        {{"--help"}, false, 0, "Usage: orvex [options]\n", ""},
        {{"-h"}, false, 0, "Usage: orvex [options]\n", ""},
        {{"--version"}, false, 0, "orvex 1.", ""},
        {{"-v"}, false, 0, "orvex 1.", ""},
        // Help wins over the version, and over the toolkit's options.
        {{"--version", "--help"}, false, 0, "Usage:", ""},
        {{"-platform", "offscreen", "--help"}, false, 0, "Usage:", ""},
        // Options of Qt's application object pass; a session restart passes "-session".
        {{"-platform", "offscreen"}, true, 0, "", ""},
        {{"-session", "10d2f8e1a7000170000000003"}, true, 0, "", ""},
        {{"-style=fusion", "-reverse"}, true, 0, "", ""},
        {{"-display", ":1", "-geometry", "800x600+0+0"}, true, 0, "", ""},
        // Refused with exit code 2 and a line that names the culprit.
        {{"--frobnicate"}, false, 2, "", "'frobnicate'"},
        {{"-vh"}, false, 2, "", "'vh'"},
        {{"spectrum.txt"}, false, 2, "", "'spectrum.txt'"},
        {{"--help", "spectrum.txt"}, false, 2, "", "'spectrum.txt'"},
        {{"-platform"}, false, 2, "", "-platform"},
        {{"--", "--help"}, false, 2, "", "'--help'"},
    };
    for (const Row& r : rows) {
        const QStringList args = QStringList{QStringLiteral("/usr/bin/orvex")} + r.args;
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const cli::Outcome o = cli::ParseCommandLine(args);
        EXPECT_EQ(o.runWindows, r.runWindows);
        EXPECT_EQ(o.exitCode, r.exitCode);
        if (*r.outStart)
            EXPECT_TRUE(o.out.startsWith(QString::fromUtf8(r.outStart))) << o.out.toStdString();
        else
            EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
        if (r.exitCode == cli::kExitUsage) {
            EXPECT_TRUE(o.err.contains(QString::fromUtf8(r.errPart))) << o.err.toStdString();
            EXPECT_EQ(o.err.count(QLatin1Char('\n')), 1) << "one line: " << o.err.toStdString();
            EXPECT_TRUE(o.err.endsWith(QLatin1Char('\n')));
        } else {
            EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
        }
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    const QString help = cli::ParseCommandLine({QStringLiteral("orvex"), QStringLiteral("--help")}).out;
    for (const char* option : {"-h, --help", "-v, --version"}) EXPECT_TRUE(help.contains(QLatin1String(option)));
    // The toolkit's options are passed on, not offered.
    EXPECT_FALSE(help.contains(QLatin1String("platform")));
}

}  // namespace
