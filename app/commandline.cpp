#include "commandline.h"

#include "historyquery.h"
#include "serialnumber.h"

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
constexpr int MinFixtureAlarm = 2;
constexpr int MaxFixtureAlarm = 1000;
const char* const RequireSerialVariable = "BRISCA_REQUIRE_SERIAL";
const char* const FixtureAlarmVariable = "BRISCA_FIXTURE_ALARM";

// A value as a message quotes it: on one line, whatever it holds.
QString Quoted(const QString& value)
{
    QString text;
    for (QChar c : value) {
        if (c == '\n')
            text += QStringLiteral("\\n");
        else if (c == '\r')
            text += QStringLiteral("\\r");
        else if (c == '\t')
            text += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// 0 switches the alarm off; one board is no row.
bool ReadFixtureAlarm(const QString& text, int& boards)
{
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    if (!digits.match(text).hasMatch())
        return false;
    int number = text.toInt();
    if (number != 0 && (number < MinFixtureAlarm || number > MaxFixtureAlarm))
        return false;
    boards = number;
    return true;
}

QString FixtureAlarmRefusal(const QString& source, const QString& text)
{
    return QStringLiteral("%1 takes a number of boards from %2 to %3, or 0 for no alarm, not %4")
        .arg(source)
        .arg(MinFixtureAlarm)
        .arg(MaxFixtureAlarm)
        .arg(Quoted(text));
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
    QCommandLineOption Stations{QStringLiteral("stations")};
    QCommandLineOption Serve{QStringLiteral("serve")};
    QCommandLineOption Listen{QStringLiteral("listen"), QString(), QStringLiteral("HOST:PORT")};
    QCommandLineOption Help{{QStringLiteral("help"), QStringLiteral("h")}};
    QCommandLineOption Version{{QStringLiteral("version"), QStringLiteral("V")}};
    QCommandLineOption Database{QStringLiteral("db"), QString(), QStringLiteral("ADDRESS")};
    // the window and --run
    QCommandLineOption RequireSerial{QStringLiteral("require-serial")};
    QCommandLineOption FixtureAlarm{QStringLiteral("fixture-alarm"), QString(), QStringLiteral("N")};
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

    QList<QCommandLineOption> All() const
    {
        return {Run,   History,  Yield,         Show,         Board,  Warnings, Bits,  Stations, Serve,
                Help,  Version,  Database,      RequireSerial, FixtureAlarm, Serial, Single, Clock, Repeat,
                Wait,  Raw,      Quiet,         Last,          Failures,     Since,  Until,  Format, Listen};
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
                 {options.Stations, TCommandLine::cmStations},
                 {options.Serve, TCommandLine::cmServe}};
    QString modeOption;
    for (const auto& mode : modes) {
        if (!reader.IsSet(mode.Option))
            continue;
        const QString name = QStringLiteral("--") + mode.Option.names().front();
        if (!modeOption.isEmpty()) {
            reader.Fail(name + QStringLiteral(" cannot be combined with another of --run, --history, --show, --yield, --board,"
                                       " --warnings, --bits, --stations, --serve"));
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
    line.RequireSerial = reader.IsSet(options.RequireSerial) ||
                         qEnvironmentVariable(RequireSerialVariable) == QStringLiteral("1");
    const QString alarmSetting = qEnvironmentVariable(FixtureAlarmVariable);
    bool alarmSettingValid = alarmSetting.isEmpty() || ReadFixtureAlarm(alarmSetting, line.FixtureAlarm);
    if (reader.Value(options.FixtureAlarm, text)) {
        alarmSettingValid = true;
        if (!ReadFixtureAlarm(text, line.FixtureAlarm))
            reader.Fail(FixtureAlarmRefusal(QStringLiteral("--fixture-alarm"), text));
    }
    if (reader.Value(options.Database, text)) {
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--db needs a file path or a postgresql:// address"));
        line.Database = text;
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
    if (reader.Value(options.Listen, text)) {
        if (text.isEmpty())
            reader.Fail(QStringLiteral("--listen needs HOST:PORT"));
        line.Listen = text;
    }
    reader.Number(options.Last, 1, MaxLast, line.Last);
    line.FailuresOnly = reader.IsSet(options.Failures);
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
    if (!line.Error.isEmpty())
        return line;

    // Options that only make sense with some modes.
    const bool run = line.Mode == TCommandLine::cmRun;
    const bool window = line.Mode == TCommandLine::cmWindow;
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
        {options.RequireSerial, run || window, "--run or the window"},
        {options.FixtureAlarm, run || window, "--run or the window"},
        {options.Last, line.Mode == TCommandLine::cmHistory || line.Mode == TCommandLine::cmWarnings,
         "--history or --warnings"},
        {options.Failures, line.Mode == TCommandLine::cmHistory, "--history"},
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
    if (!alarmSettingValid && (run || window))
        reader.Fail(FixtureAlarmRefusal(QString::fromLatin1(FixtureAlarmVariable), alarmSetting));
    else if (run && line.RequireSerial && line.Serial.isEmpty())
        reader.Fail(QStringLiteral("a serial number is required: give the board's with --serial"));
    if (line.Since.isValid() && line.Until.isValid() && line.Until <= line.Since)
        reader.Fail(QStringLiteral("--until must come after --since"));
    return line;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: brisca [--require-serial] [--fixture-alarm N] [--db ADDRESS]    the station's window\n"
        "       brisca --run [--serial SN] [--single N] [--clock MHZ] [--repeat K] [--wait SECONDS] [--raw FILE]\n"
        "                    [--quiet] [--require-serial] [--fixture-alarm N] [--db ADDRESS]\n"
        "       brisca --history [--last N] [--failures] [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --show ID [--raw]\n"
        "       brisca --board SN [--format table|csv|json]\n"
        "       brisca --warnings [--last N] [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --yield [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --bits [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --stations [--format table|csv|json]\n"
        "       brisca --serve [--listen HOST:PORT]\n"
        "       brisca --help | --version\n"
        "\n"
        "--run       tests without a window: the full sequence, or fast test N (0-3) alone with --single;\n"
        "            --clock 1-40 MHz (default 1); --repeat K runs back to back, each waiting up to\n"
        "            --wait seconds (default 10) for both boards; --raw FILE keeps the raw data received;\n"
        "            --quiet prints only each run's verdict line. Ctrl+C ends the run under way, records\n"
        "            it as interrupted and exits 130 (143 on SIGTERM).\n"
        "            Exit status: 0 every run passed, 1 a run failed, 2 could not test.\n"
        "--serial    the board's serial number: 1 to 64 printable characters. --require-serial (or\n"
        "            BRISCA_REQUIRE_SERIAL=1) refuses a run without one.\n"
        "--fixture-alarm N  warn when one bit has failed on N distinct boards in a row (default 3,\n"
        "            or BRISCA_FIXTURE_ALARM; 0: never).\n"
        "--history   the latest runs, newest first; --show ID prints one run's whole log, or with\n"
        "            --raw the raw data kept with it.\n"
        "--board     every run of the board with serial SN, oldest first.\n"
        "--warnings  the runs that passed with a FIFO warning, newest first.\n"
        "--yield     per day: boards tested, first-pass and final yield, retests, FIFO warnings,\n"
        "            runs without a serial and failures by section.\n"
        "--bits      each static and stream bit that failed, and on how many boards.\n"
        "--stations  the line now: each station's state, board and step, today's runs and first-pass\n"
        "            yield, last verdict, fixture alarm, records waiting in its fallback file, heartbeat age.\n"
        "--serve     serves the line as a web page and a read-only JSON API (/api/stations, /api/history,\n"
        "            /api/yield, /api/boards/SN, /api/runs/ID) on --listen HOST:PORT (default\n"
        "            127.0.0.1:8080). Any address but the loopback one needs an access token in\n"
        "            BRISCA_WEB_TOKEN. Ctrl+C or SIGTERM stops it.\n"
        "--version   the program's version and the results schema it writes.\n"
        "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
        "TIME is a date (2026-12-17, the whole day) or a UTC time (2026-12-17T08:00:00).\n"
        "ADDRESS is a SQLite file or postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME\n"
        "(HOST may be a socket folder: postgresql://USER@/DBNAME?host=/run/postgresql).\n"
        "Without --db the BRISCA_DB environment variable, then the user's data folder, is used.\n");
}

}  // namespace app
