/*
 * Reads main's arguments before any application object exists and decides whether the program
 * opens its windows, runs a command, or prints help, version or a usage error. ParseCommandLine
 * registers the program's own options and Qt's value and flag options with a QCommandLineParser,
 * so Qt's options pass without complaint. A known command as the first word skips the parsing
 * altogether. HandleCommandLine turns argv into a QStringList, calls ParseCommandLine, and then
 * returns -1 for the windows, runs the command under a QCoreApplication, or writes the Outcome's
 * texts and returns its exit code.
 */
#include "cli/cli.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "sysinfo/buildinfo.h"

namespace cli {
namespace {

// The options QApplication and its X11 platform plugin take out of the
// arguments themselves. A desktop session restarts the program with
// "-session <id>"; refusing that would break session restore.
constexpr const char* kQtValueOptions[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "display",
                                           "geometry",
                                           "title",
                                           "icon",
                                           "name",
                                           "visual",
                                           "session",
                                           "style",
                                           "stylesheet"};
// These are registered below without a value name, so the parser accepts them bare; the options
// above are given a value name, so each of them takes the word that follows it.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The program's own options; the help text is made from this table, since
// QCommandLineParser::helpText needs an application object.
struct OwnOption {
    QStringList names;
    const char* description;
};

// The first pass builds each option's names column and the widest one: {"h","help"} gives "-h,
// --help", width 10. The second pass pads every column to width+2 so the descriptions line up.
QString HelpText(const std::vector<OwnOption>& options) {
    std::vector<QString> columns;
    int width = 0;
    for (const OwnOption& o : options) {
        QStringList dashed;
        for (const QString& n : o.names) dashed << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        columns.push_back(dashed.join(QStringLiteral(", ")));
        width = std::max(width, static_cast<int>(columns.back().size()));
    }
    QString text = QStringLiteral(
        "Usage: orvex [options]\n"
        "       orvex COMMAND [command options]\n"
        "ORVEX, a spectrometer made of a USB webcam and a diffraction grating.\n"
        "Without options it opens the program's windows.\n\n"
        "Options:\n");
    // columns and options share the index i because the first loop pushed one column per option in
    // order.
    for (std::size_t i = 0; i < options.size(); ++i)
        text += QStringLiteral("  ") + columns[i].leftJustified(width + 2) + QString::fromUtf8(options[i].description) +
                QLatin1Char('\n');
    // CommandsHelp follows the options after a blank line.
    text += QLatin1Char('\n') + CommandsHelp();
    text += QStringLiteral("\nThe keys of the windows and the files the program keeps are described in orvex(1).\n");
    return text;
}

}  // namespace

Outcome ParseCommandLine(const QStringList& arguments) {
    const std::vector<OwnOption> own = {
        {{QStringLiteral("h"), QStringLiteral("help")}, "Show this help and exit."},
        {{QStringLiteral("v"), QStringLiteral("version")}, "Show the program's version and exit."},
    };
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform xcb"), not bundled letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OwnOption& o : own) parser.addOption(QCommandLineOption(o.names));
    // The value name makes the parser take the next word, so "-session abc" consumes "abc" instead
    // of leaving it as a positional argument, which is refused below.
    for (const char* name : kQtValueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char* name : kQtFlagOptions) parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    // The defaults are runWindows true and exit 0: plain "orvex" passes every check below and
    // returns this unchanged.
    Outcome r;
    // A command is the first word; its options are the command's to read.
    if (arguments.size() > 1 && IsCommand(arguments.at(1))) {
        r.runWindows = false;
        r.command = true;
        return r;
    }
    const auto refuse = [&r](const QString& reason) {
        r.runWindows = false;
        r.exitCode = kExitUsage;
        r.err = QStringLiteral("orvex: ") + reason + QStringLiteral(" (try \"orvex --help\")\n");
        return r;
    };
    // parse, unlike process, reports an unknown option as text instead of printing and exiting
    // itself.
    if (!parser.parse(arguments)) return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // help is tested first, so "orvex -h -v" prints only the help.
    if (parser.isSet(QStringLiteral("help"))) {
        r.runWindows = false;
        r.out = HelpText(own);
    } else if (parser.isSet(QStringLiteral("version"))) {
        r.runWindows = false;
        r.out = QStringLiteral("orvex ") + QString::fromStdString(sysinfo::ProgramVersion()) + QLatin1Char('\n');
    }
    return r;
}

int HandleCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const Outcome r = ParseCommandLine(arguments);
    // -1 cannot clash with a real exit code, which is 0, 1 or 2.
    if (r.runWindows) return -1;
    if (r.command) {
        // The camera's frames arrive through an event loop; no display is opened.
        QCoreApplication app(argc, argv);
        const CommandResult c = RunCommand(arguments);
        // stdout is flushed before stderr is written, so on a shared terminal the result comes
        // before the messages.
        std::fputs(c.out.c_str(), stdout);
        std::fflush(stdout);
        std::fputs(c.err.c_str(), stderr);
        return c.exitCode;
    }
    // Outcome's texts are QString and are encoded back with the locale's 8-bit encoding, the same
    // one fromLocal8Bit used to decode argv.
    std::fputs(r.out.toLocal8Bit().constData(), stdout);
    std::fputs(r.err.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    return r.exitCode;
}

}  // namespace cli
