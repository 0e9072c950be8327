#include "commandline.h"

#include "serialnumber.h"
#include "settingtable.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

namespace app {

namespace {

constexpr int MinClockMHz = 1;
constexpr int MaxClockMHz = 40;
constexpr int LastFastTest = 3;
constexpr int MaxRepeat = 1000000;
constexpr int MaxWaitSeconds = 86400;
constexpr int MaxLast = std::numeric_limits<int>::max();

// A date (yyyy-MM-dd, that whole day) or a date and time, read as UTC.
bool ParseTime(const QString& text, bool endOfDay, QDateTime& time)
{
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10) {
        time = QDateTime(endOfDay ? date.addDays(1) : date, QTime(0, 0), Qt::UTC);
        return true;
    }
    time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return false;
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    time = time.toUTC();
    return true;
}

// The options, each with the mode it belongs to.
struct TOptions {
    QCommandLineOption Run{QStringLiteral("run")};
    QCommandLineOption History{QStringLiteral("history")};
    QCommandLineOption Yield{QStringLiteral("yield")};
    QCommandLineOption Show{QStringLiteral("show"), QString(), QStringLiteral("ID")};
    QCommandLineOption Board{QStringLiteral("board"), QString(), QStringLiteral("SN")};
    QCommandLineOption Warnings{QStringLiteral("warnings")};
    QCommandLineOption Bits{QStringLiteral("bits")};
    QCommandLineOption Help{{QStringLiteral("help"), QStringLiteral("h")}};
    QCommandLineOption Version{{QStringLiteral("version"), QStringLiteral("V")}};
    QCommandLineOption Settings{QStringLiteral("settings")};
    QCommandLineOption Check{QStringLiteral("check")};
    // --run
    QCommandLineOption Serial{QStringLiteral("serial"), QString(), QStringLiteral("SN")};
    QCommandLineOption Single{QStringLiteral("single"), QString(), QStringLiteral("N")};
    QCommandLineOption Clock{QStringLiteral("clock"), QString(), QStringLiteral("MHZ")};
    QCommandLineOption Repeat{QStringLiteral("repeat"), QString(), QStringLiteral("K")};
    QCommandLineOption Wait{QStringLiteral("wait"), QString(), QStringLiteral("SECONDS")};
    QCommandLineOption Raw{QStringLiteral("raw"), QString(), QStringLiteral("FILE")};
    QCommandLineOption Quiet{{QStringLiteral("quiet"), QStringLiteral("q")}};
    // --history, --yield
    QCommandLineOption Last{QStringLiteral("last"), QString(), QStringLiteral("N")};
    QCommandLineOption Failures{QStringLiteral("failures")};
    QCommandLineOption Since{QStringLiteral("since"), QString(), QStringLiteral("TIME")};
    QCommandLineOption Until{QStringLiteral("until"), QString(), QStringLiteral("TIME")};
    QCommandLineOption Format{QStringLiteral("format"), QString(), QStringLiteral("FORMAT")};

    // One for each setting, in the table's order.
    QList<QCommandLineOption> SettingOptions = MakeSettingOptions();

    QList<QCommandLineOption> All() const
    {
        return QList<QCommandLineOption>{Run,    History, Yield, Show,  Board,  Warnings, Bits,     Settings,
                                         Check,  Help,    Version, Serial, Single, Clock, Repeat, Wait,
                                         Raw,    Quiet,   Last,  Failures, Since, Until,  Format} +
               SettingOptions;
    }

    static QList<QCommandLineOption> MakeSettingOptions()
    {
        QList<QCommandLineOption> options;
        for (const TSettingRow& row : SettingTable()) {
            const QString name = QLatin1String(row.Option);
            options << (row.ValueName ? QCommandLineOption(name, QString(), QLatin1String(row.ValueName))
                                      : QCommandLineOption(name));
        }
        return options;
    }
};

// Reads the options' values into the line, keeping the first error.
class TReader {
public:
    TReader(const QCommandLineParser& parser, TCommandLine& line) : parser_(parser), line_(line) {}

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
        if (!parser_.isSet(option))
            return false;
        value = parser_.value(option);
        return true;
    }

    // Digits only: a sign, a blank or a line break is not part of a number.
    template <typename TNumber>
    void Number(const QCommandLineOption& option, qint64 low, qint64 high, TNumber& number)
    {
        QString text;
        if (!Value(option, text))
            return;
        // Anchored whole: "$" alone would let a final line break through.
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,19}")));
        bool ok = digits.match(text).hasMatch();
        qint64 value = ok ? text.toLongLong(&ok) : 0;
        if (!ok || value < low || value > high) {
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
bool ReadSettings(TCommandLine& line, const QMap<QString, QString>& options, bool station)
{
    // Outside the station's modes only the store is used, and only its value is checked.
    const QStringList storeOnly{QLatin1String(setting::Database)};
    if (!line.Settings.Read(options, station ? nullptr : &storeOnly)) {
        line.Error = line.Settings.Error();
        return false;
    }
    if (line.Settings.IsSet(setting::Database))
        line.Database = line.Settings.Value(setting::Database);
    line.RequireSerial = SwitchValue(line.Settings.Value(setting::RequireSerial));
    line.FixtureAlarm = line.Settings.Value(setting::FixtureAlarm).toInt();
    return true;
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine line;
    TOptions options;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options.All());
    // With --show, a --raw that no file name follows asks for the run's stored raw data.
    QStringList given = arguments;
    const qsizetype optionsEnd = given.contains(QStringLiteral("--")) ? given.indexOf(QStringLiteral("--")) : given.size();
    const bool showing = std::any_of(given.begin(), given.begin() + optionsEnd, [](const QString& argument) {
        return argument == QStringLiteral("--show") || argument.startsWith(QStringLiteral("--show="));
    });
    for (qsizetype i = 0; showing && i < optionsEnd; ++i)
        if (given[i] == QStringLiteral("--raw") && (i + 1 == optionsEnd || given[i + 1].startsWith('-'))) {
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
    if (!parser.positionalArguments().isEmpty()) {
        reader.Fail(QStringLiteral("unexpected argument %1 (try --help)").arg(Quoted(parser.positionalArguments().front())));
        return line;
    }

    // Help and the version are answered whatever else the line holds.
    if (reader.IsSet(options.Help)) {
        line.Mode = TCommandLine::cmHelp;
        return line;
    }
    if (reader.IsSet(options.Version)) {
        line.Mode = TCommandLine::cmVersion;
        return line;
    }

    const struct {
        const QCommandLineOption& Option;
        TCommandLine::TMode Mode;
    } modes[] = {{options.Run, TCommandLine::cmRun},
                 {options.History, TCommandLine::cmHistory},
                 {options.Show, TCommandLine::cmShow},
                 {options.Yield, TCommandLine::cmYield},
                 {options.Board, TCommandLine::cmBoard},
                 {options.Warnings, TCommandLine::cmWarnings},
                 {options.Bits, TCommandLine::cmBits},
                 {options.Settings, TCommandLine::cmSettings},
                 {options.Check, TCommandLine::cmCheck}};
    QString modeOption;
    for (const auto& mode : modes) {
        if (!reader.IsSet(mode.Option))
            continue;
        const QString name = QStringLiteral("--") + mode.Option.names().front();
        if (!modeOption.isEmpty()) {
            reader.Fail(name + QStringLiteral(" cannot be combined with another of --run, --history, --show, --yield, --board,"
                                       " --warnings, --bits, --settings, --check"));
            return line;
        }
        modeOption = name;
        line.Mode = mode.Mode;
    }

    QString text;
    QString why;
    if (reader.Value(options.Board, text) && !records::ReadSerial(text, line.Board, why))
        reader.Fail(QStringLiteral("--board: ") + why);
    if (reader.Value(options.Serial, text) && !records::ReadSerial(text, line.Serial, why))
        reader.Fail(QStringLiteral("--serial: ") + why);
    QMap<QString, QString> settingOptions;
    for (qsizetype i = 0; i < options.SettingOptions.size(); ++i) {
        const TSettingRow& row = SettingTable()[size_t(i)];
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
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--raw needs a file name"));
        line.RawFile = text;
    }
    line.Quiet = reader.IsSet(options.Quiet);
    reader.Number(options.Last, 1, MaxLast, line.Last);
    line.FailuresOnly = reader.IsSet(options.Failures);
    for (const QCommandLineOption* option : {&options.Since, &options.Until}) {
        const bool since = option == &options.Since;
        if (reader.Value(*option, text) && !ParseTime(text, !since, since ? line.Since : line.Until))
            reader.Fail(QStringLiteral("--%1 takes a date (2026-12-17) or a UTC time (2026-12-17T08:00:00), not %2")
                            .arg(option->names().front(), Quoted(text)));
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
        {options.Since, listing, lists},
        {options.Until, listing, lists},
        {options.Format, listing, lists},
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
        if (reader.IsSet(option) && !station && QLatin1String(SettingTable()[size_t(i)].Key) != QLatin1String(setting::Database)) {
            reader.Fail(QStringLiteral("--%1 needs --run, --check, --settings or the window").arg(option.names().front()));
            return line;
        }
    }
    if (!ReadSettings(line, settingOptions, station))
        return line;
    if (run && line.RequireSerial && line.Serial.isEmpty())
        reader.Fail(QStringLiteral("a serial number is required: give the board's with --serial"));
    if (line.Since.isValid() && line.Until.isValid() && line.Until <= line.Since)
        reader.Fail(QStringLiteral("--until must come after --since"));
    return line;
}

QString UsageText()
{
    QString text = QStringLiteral(
        "Usage: brisca [SETTINGS]    the station's window\n"
        "       brisca --run [--serial SN] [--single N] [--clock MHZ] [--repeat K] [--wait SECONDS] [--raw FILE]\n"
        "                    [--quiet] [SETTINGS]\n"
        "       brisca --history [--last N] [--failures] [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --show ID [--raw]\n"
        "       brisca --board SN [--format table|csv|json]\n"
        "       brisca --warnings [--last N] [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --yield [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --bits [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --settings [SETTINGS]\n"
        "       brisca --check [SETTINGS]\n"
        "       brisca --help | --version\n"
        "\n"
        "--run       tests without a window: the full sequence, or fast test N (0-3) alone with --single;\n"
        "            --clock 1-40 MHz (default 1); --repeat K runs back to back, each waiting up to\n"
        "            --wait seconds (default 10) for both boards; --raw FILE keeps the raw data received;\n"
        "            --quiet prints only each run's verdict line. Ctrl+C ends the run under way, records\n"
        "            it as interrupted and exits 130 (143 on SIGTERM).\n"
        "            Exit status: 0 every run passed, 1 a run failed, 2 could not test.\n"
        "--serial    the board's serial number: 1 to 64 printable characters.\n"
        "--history   the latest runs, newest first; --show ID prints one run's whole log, or with\n"
        "            --raw the raw data kept with it.\n"
        "--board     every run of the board with serial SN, oldest first.\n"
        "--warnings  the runs that passed with a FIFO warning, newest first.\n"
        "--yield     per day: boards tested, first-pass and final yield, retests, FIFO warnings,\n"
        "            runs without a serial and failures by section.\n"
        "--bits      each static and stream bit that failed, and on how many boards.\n"
        "--settings  each setting in force, its value and where it came from.\n"
        "--check     whether this PC is ready to test: the settings files, the device library, the\n"
        "            boards seen now, the store and the fallback folder; exit status 0 when all are.\n"
        "--version   the program's version and the results schema it writes.\n"
        "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
        "TIME is a date (2026-12-17, the whole day) or a UTC time (2026-12-17T08:00:00).\n"
        "ADDRESS is a SQLite file or postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME\n"
        "(HOST may be a socket folder: postgresql://USER@/DBNAME?host=/run/postgresql).\n"
        "\n"
        "SETTINGS, each an option, an environment variable or a key of the settings files\n"
        "(/etc/xdg/Brisca/station.conf, then ~/.config/Brisca/station.conf); the option wins over the\n"
        "variable, the variable over the user's file, that over the system's, that over the default:\n");
    for (const TSettingRow& row : SettingTable()) {
        QString option = QStringLiteral("--") + QLatin1String(row.Option);
        if (row.ValueName)
            option += ' ' + QLatin1String(row.ValueName);
        text += QStringLiteral("  %1, %2, %3\n        %4\n")
                    .arg(option, QLatin1String(row.Variable), QLatin1String(row.Key), QLatin1String(row.Description));
    }
    return text;
}

}  // namespace app
