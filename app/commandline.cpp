#include "commandline.h"

#include <algorithm>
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

// A value as an error message quotes it: control characters written out, so the message stays one line.
QString Shown(const QString& text)
{
    QString shown;
    for (QChar c : text) {
        if (c == '\n')
            shown += QStringLiteral("\\n");
        else if (c == '\r')
            shown += QStringLiteral("\\r");
        else if (c == '\t')
            shown += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            shown += c;
    }
    return shown;
}

class TReader {
public:
    TReader(const QStringList& arguments, TCommandLine& line) : arguments_(arguments), line_(line) {}

    bool Value(const QString& option, QString& value)
    {
        if (next_ >= arguments_.size())
            return Fail(option + " needs a value");
        value = arguments_[next_++];
        return true;
    }

    bool Number(const QString& option, qint64 low, qint64 high, qint64& number)
    {
        QString text;
        if (!Value(option, text))
            return false;
        // Digits only: toLongLong would take a sign, blanks around it and a line feed.
        bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        if (ok)
            number = text.toLongLong(&ok);
        if (!ok || number < low || number > high)
            return Fail(QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'")
                            .arg(option).arg(low).arg(high).arg(Shown(text)));
        return true;
    }

    bool Fail(const QString& message)
    {
        if (line_.Error.isEmpty())
            line_.Error = message;
        return false;
    }

    bool AtEnd() const { return next_ >= arguments_.size(); }
    QString Next() { return arguments_[next_++]; }

private:
    const QStringList& arguments_;
    TCommandLine& line_;
    int next_ = 0;
};

bool SetMode(TCommandLine& line, TCommandLine::TMode mode, const QString& option, TReader& reader)
{
    if (line.Mode != TCommandLine::cmWindow && line.Mode != mode)
        return reader.Fail(option + " cannot be combined with another of --run, --history, --show, --yield");
    line.Mode = mode;
    return true;
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine line;
    TReader reader(arguments, line);
    // Options that only make sense with one mode, checked once the mode is known.
    QStringList runOptions;
    QStringList listOptions;
    QStringList historyOnly;
    while (!reader.AtEnd() && line.Error.isEmpty()) {
        QString option = reader.Next();
        qint64 number = 0;
        QString text;
        if (option == "--run") {
            SetMode(line, TCommandLine::cmRun, option, reader);
        } else if (option == "--history") {
            SetMode(line, TCommandLine::cmHistory, option, reader);
        } else if (option == "--yield") {
            SetMode(line, TCommandLine::cmYield, option, reader);
        } else if (option == "--show") {
            if (SetMode(line, TCommandLine::cmShow, option, reader) &&
                reader.Number(option, 1, std::numeric_limits<qint64>::max(), number))
                line.ShowId = number;
        } else if (option == "--help" || option == "-h") {
            SetMode(line, TCommandLine::cmHelp, option, reader);
        } else if (option == "--db") {
            if (reader.Value(option, text)) {
                if (text.isEmpty())
                    reader.Fail("--db needs a file path or a postgresql:// address");
                line.Database = text;
            }
        } else if (option == "--single") {
            runOptions << option;
            if (reader.Number(option, 0, LastFastTest, number))
                line.SingleTest = int(number);
        } else if (option == "--clock") {
            runOptions << option;
            if (reader.Number(option, MinClockMHz, MaxClockMHz, number))
                line.ClockMHz = int(number);
        } else if (option == "--repeat") {
            runOptions << option;
            if (reader.Number(option, 1, MaxRepeat, number))
                line.Repeat = int(number);
        } else if (option == "--wait") {
            runOptions << option;
            if (reader.Number(option, 0, MaxWaitSeconds, number))
                line.WaitSeconds = int(number);
        } else if (option == "--raw") {
            runOptions << option;
            if (reader.Value(option, text)) {
                if (text.isEmpty())
                    reader.Fail("--raw needs a file name");
                line.RawFile = text;
            }
        } else if (option == "--last") {
            historyOnly << option;
            if (reader.Number(option, 1, MaxLast, number))
                line.Last = int(number);
        } else if (option == "--failures") {
            historyOnly << option;
            line.FailuresOnly = true;
        } else if (option == "--since" || option == "--until") {
            listOptions << option;
            QDateTime& time = option == "--since" ? line.Since : line.Until;
            if (reader.Value(option, text) && !ParseTime(text, option == "--until", time))
                reader.Fail(QStringLiteral("%1 takes a date (2026-12-17) or a UTC time (2026-12-17T08:00:00), not '%2'")
                                .arg(option, Shown(text)));
        } else if (option == "--format") {
            listOptions << option;
            if (reader.Value(option, text)) {
                if (text == "table")
                    line.Format = history::rfTable;
                else if (text == "csv")
                    line.Format = history::rfCsv;
                else if (text == "json")
                    line.Format = history::rfJson;
                else
                    reader.Fail(QStringLiteral("--format takes table, csv or json, not '%1'").arg(Shown(text)));
            }
        } else {
            reader.Fail(QStringLiteral("unknown option '%1' (try --help)").arg(Shown(option)));
        }
    }
    if (!line.Error.isEmpty())
        return line;

    if (!runOptions.isEmpty() && line.Mode != TCommandLine::cmRun)
        reader.Fail(runOptions.front() + " needs --run");
    else if (!historyOnly.isEmpty() && line.Mode != TCommandLine::cmHistory)
        reader.Fail(historyOnly.front() + " needs --history");
    else if (!listOptions.isEmpty() && line.Mode != TCommandLine::cmHistory && line.Mode != TCommandLine::cmYield)
        reader.Fail(listOptions.front() + " needs --history or --yield");
    else if (line.Since.isValid() && line.Until.isValid() && line.Until <= line.Since)
        reader.Fail("--until must come after --since");
    return line;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: brisca [--db ADDRESS]                 the station's window\n"
        "       brisca --run [--single N] [--clock MHZ] [--repeat K] [--wait SECONDS] [--raw FILE] [--db ADDRESS]\n"
        "       brisca --history [--last N] [--failures] [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "       brisca --show ID\n"
        "       brisca --yield [--since TIME] [--until TIME] [--format table|csv|json]\n"
        "\n"
        "--run       tests without a window: the full sequence, or fast test N (0-3) alone with --single;\n"
        "            --clock 1-40 MHz (default 1); --repeat K runs back to back, each waiting up to\n"
        "            --wait seconds (default 10) for both boards; --raw FILE keeps the raw data received.\n"
        "            Exit status: 0 every run passed, 1 a run failed, 2 could not test.\n"
        "--history   the latest runs, newest first; --show ID prints one run's whole log.\n"
        "--yield     per day: runs, passes, first-pass yield and failures by section.\n"
        "TIME is a date (2026-12-17, the whole day) or a UTC time (2026-12-17T08:00:00).\n"
        "ADDRESS is a SQLite file or postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME\n"
        "(HOST may be a socket folder: postgresql://USER@/DBNAME?host=/run/postgresql).\n"
        "Without --db the BRISCA_DB environment variable, then the user's data folder, is used.\n");
}

}  // namespace app
