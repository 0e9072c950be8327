#include "historyreport.h"

#include "recordjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace history {

namespace {

QString Pid(int pid) { return QString::number(pid, 16).toUpper(); }

// A spreadsheet runs a cell that starts with one of these as a formula; a leading apostrophe
// keeps it text. A number, negative or not, is left as it is.
bool LooksLikeFormula(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()) && !number.match(text).hasMatch();
}

QString CsvField(QString text)
{
    if (LooksLikeFormula(text))
        text.prepend('\'');
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    return '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
}

QString CsvLine(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(',') + '\n';
}

// Columns padded to the widest cell, two blanks apart; the last one is not padded.
QString Table(const QList<QStringList>& rows)
{
    QList<int> widths;
    for (const QStringList& row : rows)
        for (int i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], int(row[i].size()));
        }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        text += line.trimmed() + '\n';
    }
    return text;
}

QString TimeText(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString Percent(double value) { return QString::number(value, 'f', 1); }

}  // namespace

QString BoardsText(const records::TRunRecord& run)
{
    return QStringLiteral("%1:%2 / %3:%4").arg(run.RefSlot).arg(Pid(run.RefPid)).arg(run.TestSlot).arg(Pid(run.TestPid));
}

QString RunHeaderText(const records::TRunRecord& run)
{
    return Table({
        {QStringLiteral("Run:"), QString::number(run.Id)},
        {QStringLiteral("Started:"), TimeText(run.Started) + QStringLiteral(" UTC")},
        {QStringLiteral("Host:"), run.Host + QStringLiteral(" (brisca ") + run.ProgramVersion + ')'},
        {QStringLiteral("Kind:"), KindText(run) + QStringLiteral(", ") + QString::number(run.ClockMHz) + QStringLiteral(" MHz")},
        {QStringLiteral("Boards:"), BoardsText(run) + QStringLiteral(" (reference / under test)")},
        {QStringLiteral("Verdict:"), run.Verdict()},
    });
}

QString KindText(const records::TRunRecord& run)
{
    return run.SingleTest >= 0 ? run.Kind + ' ' + QString::number(run.SingleTest) : run.Kind;
}

QString SerialText(const records::TRunRecord& run) { return run.Serial.isEmpty() ? QStringLiteral("-") : run.Serial; }

QString AttemptText(const records::TRunRecord& run)
{
    return run.Attempt > 0 ? QString::number(run.Attempt) : QStringLiteral("-");
}

QString YieldPercent(const records::TDayYield& day, bool final)
{
    if (!day.FirstRuns)
        return QStringLiteral("-");
    return Percent(final ? day.FinalYield() : day.FirstPassYield()) + QStringLiteral(" %");
}

QString UnserialisedText(const records::TDayYield& day)
{
    return QStringLiteral("%1/%2").arg(day.UnserialisedPasses).arg(day.Unserialised);
}

QString DayYieldTip(const records::TDayYield& day)
{
    return QStringLiteral("%1\nBoards tested: %2\nFirst-pass yield: %3 (%4 of %5)\nFinal yield: %6 (%7 of %5)\n"
                          "Retests: %8\nPASS, FIFO warning: %9\nRuns without a serial: %10 passed\n"
                          "Single tests: %11")
        .arg(day.Day)
        .arg(day.Boards)
        .arg(YieldPercent(day, false))
        .arg(day.FirstPassed)
        .arg(day.FirstRuns)
        .arg(YieldPercent(day, true))
        .arg(day.FinalPassed)
        .arg(day.Retests)
        .arg(day.FifoWarnings)
        .arg(UnserialisedText(day))
        .arg(day.SingleTests);
}

QString FailuresText(const records::TDayYield& day)
{
    QStringList parts;
    for (const auto& [section, count] : day.FailuresBySection)
        parts << section + ": " + QString::number(count);
    return parts.join(QStringLiteral("; "));
}

QString HistoryText(const QList<records::TRunRecord>& runs, TReportFormat format)
{
    if (format == rfJson) {
        QJsonArray array;
        for (const records::TRunRecord& run : runs)
            array.append(records::RecordToJson(run, false));
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == rfCsv) {
        QString text = CsvLine({"id", "started_utc", "ended_utc", "host", "version", "kind", "clock_mhz", "ref_slot",
                                "ref_pid", "test_slot", "test_pid", "verdict", "first_failure", "fifo", "serial",
                                "attempt", "fifo_warning", "static_bits", "stream_bits", "fixture_alarm"});
        for (const records::TRunRecord& run : runs)
            text += CsvLine({QString::number(run.Id), records::UtcText(run.Started), records::UtcText(run.Ended),
                             run.Host, run.ProgramVersion, KindText(run), QString::number(run.ClockMHz),
                             QString::number(run.RefSlot), Pid(run.RefPid), QString::number(run.TestSlot),
                             Pid(run.TestPid), run.Verdict(), run.FirstFailure(), run.Fifo, run.Serial,
                             QString::number(run.Attempt), run.FifoWarning() ? "yes" : "no",
                             QString::number(run.StaticBits), QString::number(run.StreamBits), run.FixtureAlarm});
        return text;
    }
    if (runs.isEmpty())
        return QStringLiteral("No runs recorded.\n");
    QList<QStringList> rows{{"ID", "Started (UTC)", "Serial", "Attempt", "Boards (ref / test)", "Kind", "Clock",
                             "Verdict", "First failure"}};
    for (const records::TRunRecord& run : runs)
        rows.append({QString::number(run.Id), TimeText(run.Started), SerialText(run), AttemptText(run), BoardsText(run),
                     KindText(run), QString::number(run.ClockMHz) + " MHz", run.VerdictText(), run.FirstFailure()});
    return Table(rows);
}

QString YieldText(const QList<records::TDayYield>& days, TReportFormat format)
{
    if (format == rfJson) {
        QJsonArray array;
        for (const records::TDayYield& day : days) {
            QJsonObject failures;
            for (const auto& [section, count] : day.FailuresBySection)
                failures.insert(section, count);
            QJsonObject object{{"day", day.Day},
                               {"runs", day.Runs},
                               {"passes", day.Passes},
                               {"boards", day.Boards},
                               {"first_runs", day.FirstRuns},
                               {"first_passed", day.FirstPassed},
                               {"final_passed", day.FinalPassed},
                               {"retests", day.Retests},
                               {"fifo_warnings", day.FifoWarnings},
                               {"unserialised_runs", day.Unserialised},
                               {"unserialised_passes", day.UnserialisedPasses},
                               {"single_tests", day.SingleTests},
                               {"failures_by_section", failures}};
            if (day.FirstRuns) {
                object.insert("first_pass_yield_percent", day.FirstPassYield());
                object.insert("final_yield_percent", day.FinalYield());
            }
            array.append(object);
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == rfCsv) {
        QString text = CsvLine({"day", "runs", "passes", "boards", "first_runs", "first_passed", "final_passed",
                                "first_pass_yield_percent", "final_yield_percent", "retests", "fifo_warnings",
                                "unserialised_runs", "unserialised_passes", "single_tests", "failures_by_section"});
        for (const records::TDayYield& day : days) {
            auto percent = [&](double value) { return day.FirstRuns ? Percent(value) : QString(); };
            text += CsvLine({day.Day, QString::number(day.Runs), QString::number(day.Passes),
                             QString::number(day.Boards), QString::number(day.FirstRuns),
                             QString::number(day.FirstPassed), QString::number(day.FinalPassed),
                             percent(day.FirstPassYield()), percent(day.FinalYield()), QString::number(day.Retests),
                             QString::number(day.FifoWarnings), QString::number(day.Unserialised),
                             QString::number(day.UnserialisedPasses), QString::number(day.SingleTests),
                             FailuresText(day)});
        }
        return text;
    }
    if (days.isEmpty())
        return QStringLiteral("No runs recorded.\n");
    QList<QStringList> rows{{"Day (UTC)", "Runs", "Boards", "First-pass yield", "Final yield", "Retests",
                             "FIFO warnings", "Without serial", "Single tests", "Failures by section"}};
    for (const records::TDayYield& day : days)
        rows.append({day.Day, QString::number(day.Runs), QString::number(day.Boards), YieldPercent(day, false),
                     YieldPercent(day, true), QString::number(day.Retests), QString::number(day.FifoWarnings),
                     UnserialisedText(day), QString::number(day.SingleTests), FailuresText(day)});
    return Table(rows);
}

QString BitsText(const QList<records::TBitCount>& bits, TReportFormat format)
{
    if (format == rfJson) {
        QJsonArray array;
        for (const records::TBitCount& bit : bits)
            array.append(QJsonObject{{"lines", bit.Stream ? "stream" : "static"},
                                     {"bit", bit.Bit},
                                     {"boards", bit.Boards},
                                     {"unserialised_runs", bit.Unserialised}});
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == rfCsv) {
        QString text = CsvLine({"lines", "bit", "boards", "unserialised_runs"});
        for (const records::TBitCount& bit : bits)
            text += CsvLine({bit.Stream ? "stream" : "static", QString::number(bit.Bit), QString::number(bit.Boards),
                             QString::number(bit.Unserialised)});
        return text;
    }
    if (bits.isEmpty())
        return QStringLiteral("No failing bits recorded.\n");
    QList<QStringList> rows{{"Bit", "Boards", "Runs without serial"}};
    for (const records::TBitCount& bit : bits)
        rows.append({records::BitName(bit.Stream, bit.Bit), QString::number(bit.Boards), QString::number(bit.Unserialised)});
    return Table(rows);
}

}  // namespace history

namespace history {

QString CsvRow(const QStringList& fields) { return CsvLine(fields); }

}  // namespace history
