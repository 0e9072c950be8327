/*
 * Turns the program's arguments, with the environment and the settings files, into one
 * TCommandLine that names a mode and its values. TOptions declares the options and feeds both the
 * parser and the help text. ParseCommandLine() lets the Qt parser split the arguments, picks the
 * mode, reads values through TReader, refuses options that do not suit the mode, and reads the
 * settings last. A failure becomes text in the line's Error, so a caller must look there before
 * using the other fields. UsageText() prints the same options in groups.
 */
#include "commandline.h"

#include "historyquery.h"
#include "runrecord.h"
#include "serialnumber.h"
#include "settingtable.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

namespace app {

namespace {

// The limits are inclusive: Number() accepts both ends and prints them in its refusal, so --clock
// takes 1 and 40 but not 0 or 41.
constexpr int MinClockMHz = 1;
constexpr int MaxClockMHz = 40;
constexpr int LastFastTest = 3;
constexpr int MaxRepeat = 1000000;
constexpr int MaxWaitSeconds = 86400;
// Number() works in 64 bits and then casts to the field's type; this bound keeps a large --last
// within the int it is stored in.
constexpr int MaxLast = std::numeric_limits<int>::max();

// Every option with its own description, which --help and the manual page show.
QCommandLineOption Option(const QStringList& names, const char* description, const char* value = nullptr)
{
    return QCommandLineOption(names, QString::fromUtf8(description), value ? QString::fromLatin1(value) : QString());
}

// The options, each with the mode it belongs to.
struct TOptions {
    QCommandLineOption Run = Option({"run"},
        "Tests without a window: the full sequence, or one fast test with --single. Ctrl+C ends the run under way, "
        "records it as aborted and exits 130 (143 on SIGTERM, 129 on SIGHUP). Exit status: 0 every run passed, 1 a "
        "run failed or was aborted, 2 could not test or a run ended in an error of the fixture, 3 the --raw file "
        "could not be written whole.");
    QCommandLineOption History = Option({"history"}, "Lists the latest runs, newest first.");
    QCommandLineOption HistoryWindow = Option({"history-window"},
        "Opens the History window alone, without a station (the station's window opens it with Ctrl+H or its "
        "History button).");
    QCommandLineOption Yield = Option({"yield"},
        "Per day: boards tested, first-pass and final yield, retests, FIFO warnings, runs without a serial and "
        "failures by section.");
    QCommandLineOption Show = Option({"show"},
        "Prints one run's whole log, or with --raw (no file name) the raw data kept with it.", "ID");
    QCommandLineOption Board = Option({"board"}, "Lists every run of the board with serial SN, oldest first.", "SN");
    QCommandLineOption Warnings = Option({"warnings"}, "Lists the runs that passed with a FIFO warning, newest first.");
    QCommandLineOption Bits = Option({"bits"}, "Lists each static and stream bit that failed, and on how many boards.");
    QCommandLineOption Help = Option({"help", "h"}, "Prints this text and exits.");
    QCommandLineOption Version = Option({"version", "V"}, "Prints the program's version and the results schema it writes.");
    QCommandLineOption MoveIn = Option({"move-in"},
        "Stores the records waiting in FILE (a fallback file) into the store --db names, whatever store each was "
        "meant for; each is stored once however often it is moved.",
        "FILE");
    QCommandLineOption Stations = Option({"stations"},
        "The line now: each station's state, board and step, today's runs and first-pass yield, last outcome, "
        "fixture alarm, records waiting in its fallback file and heartbeat age.");
    QCommandLineOption Serve = Option({"serve"},
        "Serves the line as a web page and a read-only JSON API (/api/stations, /api/history, /api/yield, "
        "/api/boards/SN, /api/runs/ID) until Ctrl+C or SIGTERM. Any address but the loopback one needs an access "
        "token: the setting web-token, from the variable BRISCA_WEB_TOKEN or a settings file that only its owner can "
        "read, never an option.");
    QCommandLineOption Settings = Option({"settings"}, "Prints each setting in force, its value and where it came from.");
    QCommandLineOption Check = Option({"check"},
        "Says whether this PC is ready to test, one line each: the settings files, the device library, the boards "
        "seen now, the store and the fallback folder. Exit status 0 when all are ready, 1 when not.");
    // --run
    QCommandLineOption Serial = Option({"serial"}, "The board's serial number: 1 to 64 printable characters.", "SN");
    QCommandLineOption Single = Option({"single"}, "Runs fast test N (0-3) alone instead of the full sequence.", "N");
    QCommandLineOption Clock = Option({"clock"}, "The fast tests' clock, 1 to 40 MHz (default 1).", "MHZ");
    QCommandLineOption Repeat = Option({"repeat"}, "Runs K times back to back (default 1).", "K");
    QCommandLineOption Wait = Option({"wait"}, "How long each run waits for both boards (default 10).", "SECONDS");
    QCommandLineOption Raw = Option({"raw"}, "Keeps the raw data received in FILE.", "FILE");
    QCommandLineOption Quiet = Option({"quiet", "q"}, "Prints only each run's verdict line.");
    // --history, --yield
    QCommandLineOption Last = Option({"last"}, "Only the latest N runs (--history, --warnings).", "N");
    QCommandLineOption Failures = Option({"failures"}, "Only the runs that failed (--history).");
    QCommandLineOption Outcome = Option({"outcome"},
        "Only the runs that ended so (--history): pass, fail, aborted (stopped by the operator or a signal) or "
        "error (the fixture, not the board).", "OUTCOME");
    QCommandLineOption Since = Option({"since"},
        "From TIME on: a date (2026-12-17, the whole day) or a UTC time (2026-12-17T08:00:00).", "TIME");
    QCommandLineOption Until = Option({"until"}, "Up to TIME, written as for --since.", "TIME");
    QCommandLineOption Format = Option({"format"}, "table (the default), csv or json.", "FORMAT");
    // --serve
    QCommandLineOption Listen = Option({"listen"},
        "Where --serve listens, as HOST:PORT (default 127.0.0.1:8080; port 0: any free one).", "HOST:PORT");

    // One for each setting that has an option, in the table's order, and the setting of each.
    QList<QCommandLineOption> SettingOptions = MakeSettingOptions();
    // Both lists come from OptionRows(), so option i belongs to row i. ParseCommandLine() walks
    // them by one index; if one alone were filtered or reordered, a value would be stored under
    // another setting's key.
    QList<const TSettingRow*> SettingRows = OptionRows();

    // What the parser knows: an option declared above but left out here is refused as unknown.
    QList<QCommandLineOption> All() const
    {
        return QList<QCommandLineOption>{Run,   History, HistoryWindow, Yield, Show,  Board,    Warnings, Bits,
                                         MoveIn, Settings, Check,        Help,  Version, Serial, Single, Clock,
                                         Repeat, Wait,    Raw,           Quiet, Last,  Failures, Outcome, Since, Until,
                                         Format, Stations, Serve, Listen} +
               SettingOptions;
    }

    // The option list of --help, in groups.
    struct TGroup {
        const char* Heading;
        QList<QCommandLineOption> Options;
    };
    // Kept by hand beside All(): an option missing here still works but does not appear in --help.
    // The settings' options come in as a whole list, so a new table row with an option shows up in
    // both by itself.
    QList<TGroup> Groups() const
    {
        return {{"Modes (one at most; none opens the station's window):",
                 {Run, History, HistoryWindow, Show, Board, Warnings, Yield, Bits, Stations, Serve, MoveIn, Settings,
                  Check, Help, Version}},
                {"Settings (each also an environment variable and a key of the settings files\n"
                 "/etc/xdg/Brisca/station.conf and ~/.config/Brisca/station.conf; the option wins\n"
                 "over the variable, the variable over the user's file, that over the system's):",
                 SettingOptions},
                {"Options of --run:", {Serial, Single, Clock, Repeat, Wait, Raw, Quiet}},
                {"Options of the reports (--history, --board, --warnings, --yield, --bits,\n--stations):",
                 {Last, Failures, Outcome, Since, Until, Format}},
                {"Options of --serve:", {Listen}}};
    }

    // Skips the settings that have no option. The list holds pointers to the table's rows, not
    // copies, so it is good only as long as the table is.
    static QList<const TSettingRow*> OptionRows()
    {
        QList<const TSettingRow*> rows;
        for (const TSettingRow& row : SettingTable())
            if (row.Option)
                rows << &row;
        return rows;
    }

    static QList<QCommandLineOption> MakeSettingOptions()
    {
        QList<QCommandLineOption> options;
        for (const TSettingRow* setting : OptionRows()) {
            const TSettingRow& row = *setting;
            QString description = QString::fromUtf8(row.Description);
            // A row with an option needs a description that is not empty, since its first
            // character is changed here.
            description[0] = description[0].toUpper();
            description += QStringLiteral(". Also %1, or the key %2.").arg(QLatin1String(row.Variable), QLatin1String(row.Key));
            // A row without a value name becomes a switch that takes no value; ParseCommandLine()
            // enters "true" for it when it is given.
            options << QCommandLineOption(QLatin1String(row.Option), description,
                                          row.ValueName ? QLatin1String(row.ValueName) : QString());
        }
        return options;
    }
};

constexpr qsizetype HelpWidth = 79;
constexpr qsizetype HelpIndent = 2;
constexpr qsizetype HelpDescriptionColumn = 24;

// `text` in lines no wider than the help, each after `indent` blanks.
QString Wrapped(const QString& text, qsizetype indent)
{
    QString wrapped;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word. With indent 24, a line of 50 characters takes a word
        // of 4 (24 + 50 + 1 + 4 = 79) but not one of 5. An empty line takes any word, so one wider
        // than the room stands alone, uncut.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > HelpWidth) {
            wrapped += QString(indent, ' ') + line + '\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return wrapped + QString(indent, ' ') + line + '\n';
}

// "  --clock MHZ           The fast tests' clock...", the description on the next line when the names are long.
QString HelpEntry(const QCommandLineOption& option)
{
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString head = QString(HelpIndent, ' ') + names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        head += ' ' + option.valueName();
    QString body = Wrapped(option.description(), HelpDescriptionColumn);
    // The names replace the first blanks of the body. "  --clock MHZ" is 13 characters and 13 + 2
    // fits in 24, so 13 of the body's 24 leading blanks are cut and the text still starts at
    // column 24. Names of up to 22 characters fit; longer ones get a line of their own.
    if (head.size() + HelpIndent <= HelpDescriptionColumn)
        return head + body.mid(head.size());
    return head + '\n' + body;
}

// Reads the options' values into the line, keeping the first error.
class TReader {
public:
    TReader(const QCommandLineParser& parser, TCommandLine& line) : parser_(parser), line_(line) {}

    // The first message wins, so the order in which ParseCommandLine() reads the options decides
    // which of several errors is shown. Nothing stops by itself: the caller returns, or goes on
    // and tests Error later.
    bool Fail(const QString& message)
    {
        if (line_.Error.isEmpty())
            line_.Error = message;
        return false;
    }

    bool IsSet(const QCommandLineOption& option) const { return parser_.isSet(option); }

    // The option's last value; false when it was not given.
    bool Value(const QCommandLineOption& option, QString& value) const
    {
        // `value` is left alone when the option is absent. An option with an empty value, as in
        // --raw=, counts as given, so callers that need text test for empty themselves.
        if (!parser_.isSet(option))
            return false;
        value = parser_.value(option);
        return true;
    }

    // Digits only: a sign, a blank or a line break is not part of a number.
    template <typename TNumber>
    void Number(const QCommandLineOption& option, qint64 low, qint64 high, TNumber& number)
    {
        // Leaves `number` at its default when the option is absent or its value is refused. The
        // range must lie within TNumber, as the cast at the end does not check.
        QString text;
        if (!Value(option, text))
            return;
        // Anchored whole: "$" alone would let a final line break through.
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,19}")));
        // The pattern allows 19 digits, the length of the largest qint64, yet 9999999999999999999
        // matches it and is still too large: toLongLong() then sets ok to false. Text that does
        // not match is never converted.
        bool ok = digits.match(text).hasMatch();
        qint64 value = ok ? text.toLongLong(&ok) : 0;
        if (!ok || value < low || value > high) {
            // The typed text goes in last, so a %1 inside it is not taken for a placeholder.
            Fail(QStringLiteral("--%1 takes a whole number from %2 to %3, not %4")
                     .arg(option.names().front())
                     .arg(low)
                     .arg(high)
                     .arg(Quoted(text)));
            return;
        }
        number = TNumber(value);
    }

private:
    const QCommandLineParser& parser_;
    TCommandLine& line_;
};

// QCommandLineParser's own errors, said the station's way.
QString ParserError(const QCommandLineParser& parser, const QStringList& arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // Name the option as it was written.
        const QString name = unknown.front();
        QString written = (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        for (const QString& argument : arguments) {
            if (argument == QStringLiteral("--"))
                break;
            // The parser's names come without dashes or values. Comparing the part before "="
            // finds --colour=red for the name colour and reports it as --colour.
            if (argument.section('=', 0, 0) == QStringLiteral("--") + name) {
                written = argument.section('=', 0, 0);
                break;
            }
        }
        return QStringLiteral("unknown option %1 (try --help)").arg(Quoted(written));
    }
    // "Missing value after '--raw'." is the only other error the parser makes.
    static const QRegularExpression missing(QStringLiteral("'(-+[^']*)'"));
    QRegularExpressionMatch match = missing.match(parser.errorText());
    if (match.hasMatch())
        return match.captured(1) + QStringLiteral(" needs a value");
    return parser.errorText();
}

// Settles every setting in force; false with the line's error when one cannot be used.
// The settings a mode outside the station's uses: the store, and --serve's token.
QStringList ModeSettings(TCommandLine::TMode mode)
{
    // The store's address is in the list for every mode, which also keeps the list from being
    // empty: ReadSettings() takes an empty one to mean that all settings are checked.
    QStringList keys{QLatin1String(setting::Database)};
    if (mode == TCommandLine::cmServe)
        keys << QLatin1String(setting::WebToken);
    return keys;
}

// `checked`: the settings whose values are checked, the rest being unused; empty: all.
bool ReadSettings(TCommandLine& line, const QMap<QString, QString>& options, const QStringList& checked)
{
    if (!line.Settings.Read(options, checked.isEmpty() ? nullptr : &checked)) {
        // The same text as Settings.Error(): RunCommand() compares the two to tell an unusable
        // setting, which --check reports as a finding, from a mistake in the options.
        line.Error = line.Settings.Error();
        return false;
    }
    // Database stays empty when no source sets the address, so that --move-in can tell a store
    // that was named from the default one.
    if (line.Settings.IsSet(setting::Database))
        line.Database = line.Settings.Value(setting::Database);
    line.RequireSerial = SwitchValue(line.Settings.Value(setting::RequireSerial));
    line.FixtureAlarm = line.Settings.Value(setting::FixtureAlarm).toInt();
    return true;
}

}  // namespace

// Works in stages, each relying on the one before: parse, mode, values, fit of options to the
// mode, settings, then the checks that need settings or two values together. A stage that fails
// ends the work, so a line with an Error may be only partly filled in. With no mode option the
// mode stays cmWindow.
TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine line;
    TOptions options;
    // Used through parse() alone, which leaves errors to the caller; process() would print them
    // and end the program itself.
    QCommandLineParser parser;
    // A single dash before a longer word is read as a long option: -run means --run, not the
    // letters r, u and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options.All());
    // With --show, a --raw that no file name follows asks for the run's stored raw data.
    QStringList given = arguments;
    const qsizetype optionsEnd = given.contains(QStringLiteral("--")) ? given.indexOf(QStringLiteral("--")) : given.size();
    // Looked for before parsing, because --raw is declared with a value: the parser would take the
    // next argument as the file name, or report a missing value at the end of the line.
    const bool showing = std::any_of(given.begin(), given.begin() + optionsEnd, [](const QString& argument) {
        return argument == QStringLiteral("--show") || argument.startsWith(QStringLiteral("--show="));
    });
    // "--show 12 --raw" and "--raw --show 12" both drop --raw and set ShowRaw. "--show 12 --raw
    // out.txt" keeps it, and it is then refused as an option of --run.
    for (qsizetype i = 0; showing && i < optionsEnd; ++i)
        if (given[i] == QStringLiteral("--raw") && (i + 1 == optionsEnd || given[i + 1].startsWith('-'))) {
            // The list is now one shorter and optionsEnd no longer fits it, so the loop must end
            // here. With the option gone, the check that ties --raw to --run does not see it.
            given.removeAt(i);
            line.ShowRaw = true;
            break;
        }
    // The parser takes the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("brisca")} + given)) {
        line.Error = ParserError(parser, arguments);
        return line;
    }
    TReader reader(parser, line);
    // Nothing is taken by position: IDs, serials and file names are values of options. In "--show
    // 5 6" the 6 is refused.
    if (!parser.positionalArguments().isEmpty()) {
        reader.Fail(QStringLiteral("unexpected argument %1 (try --help)").arg(Quoted(parser.positionalArguments().front())));
        return line;
    }

    // Help and the version are answered whatever else the line holds.
    if (reader.IsSet(options.Help)) {
        // Returning here skips the range checks and the settings, so help works even with --clock
        // 99 or a broken settings file. Unknown options and stray arguments have already been
        // refused. Help wins over the version when both are given.
        line.Mode = TCommandLine::cmHelp;
        return line;
    }
    if (reader.IsSet(options.Version)) {
        line.Mode = TCommandLine::cmVersion;
        return line;
    }

    // A new mode needs a row here and its name in the message below. The rows are tried in this
    // order, not the typed one, so "--yield --history" is refused with --yield as the name.
    const struct {
        const QCommandLineOption& Option;
        TCommandLine::TMode Mode;
    } modes[] = {{options.Run, TCommandLine::cmRun},
                 {options.History, TCommandLine::cmHistory},
                 {options.HistoryWindow, TCommandLine::cmHistoryWindow},
                 {options.Show, TCommandLine::cmShow},
                 {options.Yield, TCommandLine::cmYield},
                 {options.Board, TCommandLine::cmBoard},
                 {options.Warnings, TCommandLine::cmWarnings},
                 {options.Bits, TCommandLine::cmBits},
                 {options.MoveIn, TCommandLine::cmMoveIn},
                 {options.Settings, TCommandLine::cmSettings},
                 {options.Check, TCommandLine::cmCheck},
                 {options.Stations, TCommandLine::cmStations},
                 {options.Serve, TCommandLine::cmServe}};
    QString modeOption;
    for (const auto& mode : modes) {
        if (!reader.IsSet(mode.Option))
            continue;
        const QString name = QStringLiteral("--") + mode.Option.names().front();
        if (!modeOption.isEmpty()) {
            reader.Fail(name + QStringLiteral(" cannot be combined with another of --run, --history, --history-window,"
                                              " --show, --yield, --board, --warnings, --bits, --stations, --serve,"
                                              " --move-in, --settings, --check"));
            return line;
        }
        modeOption = name;
        line.Mode = mode.Mode;
    }

    QString text;
    QString why;
    // Board and serial go through the same ReadSerial(), so both accept the same texts. Errors
    // from here on do not stop the reading; the first is kept until all values are read.
    if (reader.Value(options.Board, text) && !records::ReadSerial(text, line.Board, why))
        reader.Fail(QStringLiteral("--board: ") + why);
    if (reader.Value(options.Serial, text) && !records::ReadSerial(text, line.Serial, why))
        reader.Fail(QStringLiteral("--serial: ") + why);
    // Values from the command line by setting key, for ReadSettings() further down. Only options
    // that were given enter the map, so an absent switch does not override a variable or a file.
    QMap<QString, QString> settingOptions;
    for (qsizetype i = 0; i < options.SettingOptions.size(); ++i) {
        const TSettingRow& row = *options.SettingRows[i];
        if (reader.IsSet(options.SettingOptions[i]))
            settingOptions.insert(QLatin1String(row.Key),
                                  row.ValueName ? parser.value(options.SettingOptions[i]) : QStringLiteral("true"));
    }
    reader.Number(options.Show, 1, std::numeric_limits<qint64>::max(), line.ShowId);
    reader.Number(options.Single, 0, LastFastTest, line.SingleTest);
    reader.Number(options.Clock, MinClockMHz, MaxClockMHz, line.ClockMHz);
    reader.Number(options.Repeat, 1, MaxRepeat, line.Repeat);
    reader.Number(options.Wait, 0, MaxWaitSeconds, line.WaitSeconds);
    if (reader.Value(options.Raw, text)) {
        // An empty RawFile means that no raw data is kept, so "--raw=" would otherwise be ignored
        // without a word.
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--raw needs a file name"));
        line.RawFile = text;
    }
    line.Quiet = reader.IsSet(options.Quiet);
    if (reader.Value(options.MoveIn, text)) {
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--move-in needs a file name"));
        line.MoveInFile = text;
    }
    if (reader.Value(options.Listen, text)) {
        // An empty Listen stands for the default address, so an empty value is refused rather than
        // taken as that.
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--listen needs HOST:PORT"));
        line.Listen = text;
    }
    reader.Number(options.Last, 1, MaxLast, line.Last);
    line.FailuresOnly = reader.IsSet(options.Failures);
    if (reader.Value(options.Outcome, text)) {
        if (!records::IsOutcome(text))
            reader.Fail(QStringLiteral("--outcome takes pass, fail, aborted or error, not %1").arg(Quoted(text)));
        line.Outcome = text;
    }
    // One loop for both ends of the span. The second argument is false for --since and true for
    // --until, which tells ReadFilterTime() the end it is reading. The result goes straight into
    // the matching field.
    for (const QCommandLineOption* option : {&options.Since, &options.Until}) {
        const bool since = option == &options.Since;
        if (reader.Value(*option, text) && !history::ReadFilterTime(text, !since, since ? line.Since : line.Until))
            reader.Fail(QStringLiteral("--%1 takes %2, not %3")
                            .arg(option->names().front(), history::FilterTimeForms(), Quoted(text)));
    }
    if (reader.Value(options.Format, text)) {
        if (text == QStringLiteral("table"))
            line.Format = history::rfTable;
        else if (text == QStringLiteral("csv"))
            line.Format = history::rfCsv;
        else if (text == QStringLiteral("json"))
            line.Format = history::rfJson;
        else
            reader.Fail(QStringLiteral("--format takes table, csv or json, not %1").arg(Quoted(text)));
    }
    // A bad value is reported before a misplaced option: "--history --clock 99" complains of the
    // range, not that --clock needs --run.
    if (!line.Error.isEmpty())
        return line;

    // Options that only make sense with some modes.
    const bool run = line.Mode == TCommandLine::cmRun;
    const bool window = line.Mode == TCommandLine::cmWindow;
    // The modes that use every setting, or show them.
    const bool station = run || window || line.Mode == TCommandLine::cmCheck || line.Mode == TCommandLine::cmSettings;
    const bool listing = line.Mode == TCommandLine::cmHistory || line.Mode == TCommandLine::cmYield ||
                         line.Mode == TCommandLine::cmBoard || line.Mode == TCommandLine::cmWarnings ||
                         line.Mode == TCommandLine::cmBits;
    const char* const lists = "--history, --yield, --board, --warnings or --bits";
    // One row for each option that is tied to modes. Allowed and Needs state the same rule, once
    // for the code and once for the user, and must change together. What counts is that the option
    // was given, not its value, so "--clock 1" is refused outside --run although 1 is the default.
    const struct {
        const QCommandLineOption& Option;
        bool Allowed;
        const char* Needs;
    } belongs[] = {
        {options.Serial, run, "--run"},
        {options.Single, run, "--run"},
        {options.Clock, run, "--run"},
        {options.Repeat, run, "--run"},
        {options.Wait, run, "--run"},
        {options.Raw, run, "--run"},
        {options.Quiet, run, "--run"},
        {options.Last, line.Mode == TCommandLine::cmHistory || line.Mode == TCommandLine::cmWarnings,
         "--history or --warnings"},
        {options.Failures, line.Mode == TCommandLine::cmHistory, "--history"},
        {options.Outcome, line.Mode == TCommandLine::cmHistory, "--history"},
        {options.Since, listing, lists},
        {options.Until, listing, lists},
        {options.Format, listing || line.Mode == TCommandLine::cmStations,
         "--history, --yield, --board, --warnings, --bits or --stations"},
        {options.Listen, line.Mode == TCommandLine::cmServe, "--serve"},
    };
    for (const auto& option : belongs) {
        if (reader.IsSet(option.Option) && !option.Allowed) {
            reader.Fail(QStringLiteral("--%1 needs %2").arg(option.Option.names().front(), QLatin1String(option.Needs)));
            return line;
        }
    }
    // The store is every mode's; the other settings belong to the station.
    for (qsizetype i = 0; i < options.SettingOptions.size(); ++i) {
        const QCommandLineOption& option = options.SettingOptions[i];
        // The keys are compared as text, not as pointers. Only options are refused: the same
        // setting in a variable or a file is no error here, as it may be there for the station.
        if (reader.IsSet(option) && !station && QLatin1String(options.SettingRows[i]->Key) != QLatin1String(setting::Database)) {
            reader.Fail(QStringLiteral("--%1 needs --run, --check, --settings or the window").arg(option.names().front()));
            return line;
        }
    }
    // Read this late so that a mistake in the options is told before one in a settings file. The
    // modes outside the station's pass a short list, so a bad value they do not use does not hold
    // them up.
    if (!ReadSettings(line, settingOptions, station ? QStringList() : ModeSettings(line.Mode)))
        return line;
    // Must follow ReadSettings(), which fills in RequireSerial. Only --run is held to it, as the
    // window cannot be given a serial on its command line.
    if (run && line.RequireSerial && line.Serial.isEmpty())
        reader.Fail(QStringLiteral("a serial number is required: give the board's with --serial"));
    // Records meant for another store go only where a person says.
    if (line.Mode == TCommandLine::cmMoveIn && line.Database.isEmpty())
        reader.Fail(QStringLiteral("--move-in needs --db ADDRESS, the store to move the records into"));
    // A time that was not given is invalid and skips the check. Equal times are refused as well as
    // reversed ones.
    if (line.Since.isValid() && line.Until.isValid() && line.Until <= line.Since)
        reader.Fail(QStringLiteral("--until must come after --since"));
    return line;
}

// The synopsis is written by hand, while the option list is built from TOptions. A new option
// appears by itself once it is in a group, but a new mode also needs its line in the synopsis.
QString UsageText()
{
    QString text = QStringLiteral(
        "Usage: brisca [OPTION]...\n"
        "  or:  brisca --history-window [OPTION]...\n"
        "  or:  brisca --run [OPTION]...\n"
        "  or:  brisca --history|--warnings|--yield|--bits [OPTION]...\n"
        "  or:  brisca --show ID [--raw]\n"
        "  or:  brisca --board SN [--format FORMAT]\n"
        "  or:  brisca --stations [--format FORMAT]\n"
        "  or:  brisca --serve [--listen HOST:PORT]\n"
        "  or:  brisca --move-in FILE --db ADDRESS\n"
        "  or:  brisca --settings|--check [OPTION]...\n"
        "  or:  brisca --help|--version\n"
        "Tests a USB digital-I/O board against the reference board, in a window or\n"
        "without one, and reports on the runs kept in the results store. In the\n"
        "station's window Ctrl+H opens the History window.\n");
    // Groups() returns a list that holds copies of the options, so it stays usable after the
    // temporary TOptions is gone.
    for (const TOptions::TGroup& group : TOptions().Groups()) {
        text += '\n' + QString::fromUtf8(group.Heading) + '\n';
        for (const QCommandLineOption& option : group.Options)
            text += HelpEntry(option);
    }
    return text + QStringLiteral("\nOptions take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n");
}

QList<QCommandLineOption> CommandLineOptions() { return TOptions().All(); }

}  // namespace app
