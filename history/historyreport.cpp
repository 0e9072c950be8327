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

QString KindText(const records::TRunRecord& run)
{
    return run.SingleTest >= 0 ? run.Kind + ' ' + QString::number(run.SingleTest) : run.Kind;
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
                                "ref_pid", "test_slot", "test_pid", "verdict", "first_failure", "fifo"});
        for (const records::TRunRecord& run : runs)
            text += CsvLine({QString::number(run.Id), records::UtcText(run.Started), records::UtcText(run.Ended),
                             run.Host, run.ProgramVersion, KindText(run), QString::number(run.ClockMHz),
                             QString::number(run.RefSlot), Pid(run.RefPid), QString::number(run.TestSlot),
                             Pid(run.TestPid), run.Verdict(), run.FirstFailure(), run.Fifo});
        return text;
    }
    if (runs.isEmpty())
        return QStringLiteral("No runs recorded.\n");
    QList<QStringList> rows{{"ID", "Started (UTC)", "Boards (ref / test)", "Kind", "Clock", "Verdict", "First failure"}};
    for (const records::TRunRecord& run : runs)
        rows.append({QString::number(run.Id), TimeText(run.Started), BoardsText(run), KindText(run),
                     QString::number(run.ClockMHz) + " MHz", run.Verdict(), run.FirstFailure()});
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
            array.append(QJsonObject{{"day", day.Day},
                                     {"runs", day.Runs},
                                     {"passes", day.Passes},
                                     {"board_runs", day.BoardRuns},
                                     {"board_passes", day.BoardPasses},
                                     {"first_pass_yield_percent", day.FirstPassYield()},
                                     {"failures_by_section", failures}});
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (format == rfCsv) {
        QString text = CsvLine({"day", "runs", "passes", "board_runs", "board_passes", "first_pass_yield_percent",
                                "failures_by_section"});
        for (const records::TDayYield& day : days)
            text += CsvLine({day.Day, QString::number(day.Runs), QString::number(day.Passes),
                             QString::number(day.BoardRuns), QString::number(day.BoardPasses),
                             Percent(day.FirstPassYield()), FailuresText(day)});
        return text;
    }
    if (days.isEmpty())
        return QStringLiteral("No runs recorded.\n");
    QList<QStringList> rows{{"Day (UTC)", "Runs", "Passes", "First-pass yield", "Failures by section"}};
    for (const records::TDayYield& day : days)
        rows.append({day.Day, QString::number(day.Runs), QString::number(day.Passes),
                     day.BoardRuns ? Percent(day.FirstPassYield()) + " %" : QStringLiteral("-"), FailuresText(day)});
    return Table(rows);
}

}  // namespace history
