/*
 * Renders run records, day yields, bit counts and station states as a padded table for people or
 * as CSV or JSON for tools. The export path builds rows of named JSON values, which JSON writes as
 * they are and CSV first flattens into columns. The table path escapes control characters in each
 * cell, measures the columns and joins the padded cells into lines. Runs can also be had one at a
 * time, as a table row, a CSV line or a JSON object, so a caller can stream them in the same
 * forms.
 */
#include "historyreport.h"

#include "historywriter.h"
#include "recordjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

namespace history {

// Replaces character by character: ESC becomes the four characters \x1b. The width of 2 is a
// minimum, so NUL is padded to \x00 and a line separator comes out whole as \x2028.
QString TerminalText(const QString& text, bool keepLines)
{
    QString visible;
    visible.reserve(text.size());
    for (QChar c : text) {
        // The two Unicode separators are outside the control category but still break a line, so
        // they are named beside it.
        const bool control = c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                             c == QChar::ParagraphSeparator;
        if (!control || (keepLines && (c == '\n' || c == '\t')))
            visible += c;
        else
            visible += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return visible;
}

namespace {

// Hexadecimal in capitals, with no prefix or padding: 32783 gives 800F.
QString Pid(int pid) { return QString::number(pid, 16).toUpper(); }

// A spreadsheet runs a cell that starts with one of these as a formula; a leading apostrophe
// keeps it text. A number, negative or not, is left as it is.
bool LooksLikeFormula(const QString& text)
{
    // Spares plain negative numbers: -12.5 matches and stays a number for the spreadsheet, while
    // -1+2 and +5 do not match and get the apostrophe.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    return !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()) && !number.match(text).hasMatch();
}

// The apostrophe goes in before the quoting, so that it ends up inside the quotes as the first
// character of the cell: =A1,"x" becomes "'=A1,""x""".
QString CsvField(QString text)
{
    if (LooksLikeFormula(text))
        text.prepend('\'');
    // Only a comma, a quote or a line break would be misread by a CSV reader; other texts stay
    // bare.
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    return '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
}

// A field with a line break stays inside its quotes, so one record can cover several lines of the
// output; the closing newline is what ends it.
QString CsvLine(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(',') + '\n';
}

QStringList VisibleCells(const QStringList& row)
{
    QStringList cells;
    for (const QString& cell : row)
        cells << TerminalText(cell);
    return cells;
}

// Columns padded to the widest cell, two blanks apart; the last one is not padded.
QString Table(const QList<QStringList>& cells)
{
    // Escaping comes before measuring: an ESC grows from one character to four, and widths taken
    // from the raw text would leave its column too narrow.
    QList<QStringList> rows;
    for (const QStringList& row : cells)
        rows << VisibleCells(row);
    QList<int> widths;
    for (const QStringList& row : std::as_const(rows))
        for (int i = 0; i < row.size(); ++i) {
            // Rows may differ in length, so the list of widths grows to fit the longest one.
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], int(row[i].size()));
        }
    QString text;
    for (const QStringList& row : std::as_const(rows))
        text += TableLine(row, widths);
    return text;
}

// An invalid time gives an empty text, so its cell stays blank.
QString TimeText(const QDateTime& time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// The bare number with one decimal, 85.714 as 85.7, without a sign or unit, so that the exports
// can turn it back into a number. Heartbeat ages are rounded with it too.
QString Percent(double value) { return QString::number(value, 'f', 1); }

}  // namespace

QString BoardsText(const records::TRunRecord& run)
{
    return QStringLiteral("%1:%2 / %3:%4").arg(run.RefSlot).arg(Pid(run.RefPid)).arg(run.TestSlot).arg(Pid(run.TestPid));
}

// A table of two columns without a heading. The labels are padded to the longest, "Fixture
// alarm:", and the values follow unpadded. Since Table escapes every cell, a line break in a host
// name or an error cause cannot split a line of the header.
QString RunHeaderText(const records::TRunRecord& run)
{
    QString verdict = run.VerdictText();
    // The FIFO warning and the first failure are tested separately, and each adds its remark
    // behind the verdict, the FIFO one first.
    if (run.FifoWarning())
        verdict += QStringLiteral(" (FIFO %1 bytes, %2 expected)").arg(run.FifoMeasuredBytes).arg(run.FifoExpectedBytes);
    if (!run.FirstFailure().isEmpty())
        verdict += QStringLiteral(" (first failure: %1)").arg(run.FirstFailure());
    return Table({
        {QStringLiteral("Run:"), QString::number(run.Id)},
        {QStringLiteral("UUID:"), run.Uuid},
        {QStringLiteral("Started:"), TimeText(run.Started) + QStringLiteral(" UTC")},
        {QStringLiteral("Host:"), run.Host + QStringLiteral(" (brisca ") + run.ProgramVersion + ')'},
        {QStringLiteral("Station:"), run.Station},
        {QStringLiteral("Serial:"), SerialText(run)},
        {QStringLiteral("Attempt:"), AttemptText(run)},
        {QStringLiteral("Kind:"), KindText(run) + QStringLiteral(", ") + QString::number(run.ClockMHz) + QStringLiteral(" MHz")},
        {QStringLiteral("Boards:"), BoardsText(run) + QStringLiteral(" (reference / under test)")},
        {QStringLiteral("Verdict:"), verdict},
        {QStringLiteral("Outcome:"), run.ErrorCause.isEmpty() ? run.Outcome : run.Outcome + QStringLiteral(" (") + run.ErrorCause + ')'},
        {QStringLiteral("Fixture alarm:"), run.FixtureAlarm.isEmpty() ? QStringLiteral("-") : run.FixtureAlarm},
    });
}

QString KindText(const records::TRunRecord& run)
{
    // A negative SingleTest means that no test was picked, so test 0 still gets its number.
    return run.SingleTest >= 0 ? run.Kind + ' ' + QString::number(run.SingleTest) : run.Kind;
}

QString SerialText(const records::TRunRecord& run) { return run.Serial.isEmpty() ? QStringLiteral("-") : run.Serial; }

QString AttemptText(const records::TRunRecord& run)
{
    return run.Attempt > 0 ? QString::number(run.Attempt) : QStringLiteral("-");
}

QString YieldPercent(const records::TDayYield& day, bool final)
{
    // Both yields are shares of FirstRuns; without any there is nothing to divide by. The exports
    // write null under the same condition, in PercentValue.
    if (!day.FirstRuns)
        return QStringLiteral("-");
    return Percent(final ? day.FinalYield() : day.FirstPassYield()) + QStringLiteral(" %");
}

QString UnserialisedText(const records::TDayYield& day)
{
    return QStringLiteral("%1/%2").arg(day.UnserialisedPasses).arg(day.Unserialised);
}

// Each arg fills the lowest marker left, so the calls must follow the numbering; %5 stands in the
// text twice and one call fills both places. ErrorsText carries names taken from the records and
// goes in last, so that a percent sign with a digit in a cause cannot be mistaken for a marker.
QString DayYieldTip(const records::TDayYield& day)
{
    return QStringLiteral("%1\nBoards tested: %2\nFirst-pass yield: %3 (%4 of %5)\nFinal yield: %6 (%7 of %5)\n"
                          "Retests: %8\nPASS, FIFO warning: %9\nRuns without a serial: %10 passed\n"
                          "Single tests: %11\nAborted: %12\nErrors of the fixture: %13")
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
        .arg(day.SingleTests)
        .arg(day.Aborted)
        .arg(ErrorsText(day));
}

// Keeps the order in which the day lists its sections; a day without failures gives an empty text.
QString FailuresText(const records::TDayYield& day)
{
    QStringList parts;
    for (const auto& [section, count] : day.FailuresBySection)
        parts << section + ": " + QString::number(count);
    return parts.join(QStringLiteral("; "));
}

QString ErrorsText(const records::TDayYield& day)
{
    QStringList causes;
    for (const auto& [cause, count] : day.ErrorsByCause)
        causes << cause + ": " + QString::number(count);
    // Without named causes only the count is left, so a day without errors reads "0".
    return causes.isEmpty() ? QString::number(day.Errors)
                            : QStringLiteral("%1 (%2)").arg(day.Errors).arg(causes.join(QStringLiteral("; ")));
}

namespace {

// One exported field; an object is a group of fields that CSV writes as columns "name.key".
struct TField {
    QString Name;
    // Keeps null, number, boolean and text apart: JSON writes them as such, and CsvValue decides
    // how each looks in a cell.
    QJsonValue Value;
};
using TFieldRow = QList<TField>;

// Nested objects laid flat, as json_normalize and spreadsheets read them.
TFieldRow Flat(const TFieldRow& row)
{
    TFieldRow flat;
    for (const TField& field : row) {
        // Only one level is opened, which is as deep as DayFields nests.
        if (!field.Value.isObject()) {
            flat.append(field);
            continue;
        }
        const QJsonObject object = field.Value.toObject();
        // QJsonObject goes through its keys in sorted order, so rows with the same keys get the
        // same columns in the same places. A group failures_by_section holding "Test 1": 2 becomes
        // the column "failures_by_section.Test 1" with the value 2; an empty group leaves no
        // column at all.
        for (auto it = object.begin(); it != object.end(); ++it)
            flat.append({field.Name + '.' + it.key(), it.value()});
    }
    return flat;
}

QString CsvValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Fifteen significant digits write 85.7 as 85.7, where seventeen would give
        // 85.700000000000003, and write whole numbers of up to fifteen digits without an exponent.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return value.toString();
    default:
        // Null becomes an empty cell, which keeps "no value" apart from 0.
        return {};
    }
}

// The same rows as CSV or JSON: one list of fields makes both, so they cannot drift apart.
QString FieldsText(const QList<TFieldRow>& rows, const TFieldRow& emptyRow, TReportFormat format)
{
    // JSON keeps the groups nested and needs no names up front: no rows give an empty array, and
    // emptyRow is not used.
    if (format == rfJson) {
        QJsonArray array;
        for (const TFieldRow& row : rows) {
            QJsonObject object;
            for (const TField& field : row)
                object.insert(field.Name, field.Value);
            array.append(object);
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    QStringList header;
    // The first row alone names the columns, so every row must have the same fields in the same
    // order. Without rows emptyRow supplies the names, and the output still has its header line.
    for (const TField& field : Flat(rows.isEmpty() ? emptyRow : rows.front()))
        header << field.Name;
    QString text = CsvLine(header);
    for (const TFieldRow& row : rows) {
        QStringList values;
        for (const TField& field : Flat(row))
            values << CsvValue(field.Value);
        text += CsvLine(values);
    }
    return text;
}

// The value is worked out by the caller even when it is then dropped for null, so its expression
// has to be valid in that case as well.
QJsonValue OrNull(bool present, const QJsonValue& value) { return present ? value : QJsonValue(QJsonValue::Null); }

// All sections share one field, as in "Test 1: PASS; Test 2: FAIL", so the number of sections a
// run has does not change the CSV columns.
QString SectionsText(const records::TRunRecord& run)
{
    QStringList parts;
    for (const records::TSectionRecord& section : run.Sections)
        parts << section.Name + (section.Failed ? QStringLiteral(": FAIL") : QStringLiteral(": PASS"));
    return parts.join(QStringLiteral("; "));
}

// The one list behind the CSV header, the CSV lines and the JSON objects of a run. Its order is
// the order of the CSV columns, and its names are what other tools look up, so a renamed or moved
// field changes the export for them. The set of fields must not depend on the run, because the
// header is made from a default record.
TFieldRow RunFields(const records::TRunRecord& run)
{
    return {{"id", run.Id},
            {"uuid", run.Uuid},
            {"started_utc", records::UtcText(run.Started)},
            {"ended_utc", records::UtcText(run.Ended)},
            {"host", run.Host},
            {"station", run.Station},
            {"version", run.ProgramVersion},
            {"kind", run.Kind},
            {"single_test", OrNull(run.SingleTest >= 0, run.SingleTest)},
            {"clock_mhz", run.ClockMHz},
            {"ref_slot", run.RefSlot},
            {"ref_pid", Pid(run.RefPid)},
            {"test_slot", run.TestSlot},
            {"test_pid", Pid(run.TestPid)},
            {"verdict", run.Verdict()},
            {"outcome", run.Outcome},
            {"error_cause", run.ErrorCause},
            {"first_failure", run.FirstFailure()},
            {"sections", SectionsText(run)},
            {"fifo", run.Fifo},
            {"fifo_measured_bytes", run.FifoMeasuredBytes},
            {"fifo_expected_bytes", run.FifoExpectedBytes},
            {"fifo_warning", run.FifoWarning()},
            {"serial", run.Serial},
            {"attempt", run.Attempt},
            {"static_bits", qint64(run.StaticBits)},
            {"stream_bits", int(run.StreamBits)},
            {"fixture_alarm", run.FixtureAlarm}};
}

// Percentages to one decimal in both formats, so that the two agree to the digit.
QJsonValue PercentValue(const records::TDayYield& day, double value)
{
    // Goes through the text and back: 85.714 becomes "85.7" and then the number 85.7.
    return OrNull(day.FirstRuns > 0, Percent(value).toDouble());
}

// Every day carries every name of the report, 0 where it had none: CSV's columns.
QJsonObject Counts(const QList<QPair<QString, int>>& counts, const QStringList& names)
{
    QJsonObject object;
    // The zeros go in first and the day's own counts replace them: names A and B with a count of 2
    // for B give A 0 and B 2. The names have to cover those of every day in the report, otherwise
    // one day would have more columns than the header.
    for (const QString& name : names)
        object.insert(name, 0);
    for (const auto& [name, count] : counts)
        object.insert(name, count);
    return object;
}

// The two name lists are those of the whole report, not of this day, so that each day's groups
// open into the same columns.
TFieldRow DayFields(const records::TDayYield& day, const QStringList& sections, const QStringList& causes)
{
    return {{"day", day.Day},
            {"runs", day.Runs},
            {"passes", day.Passes},
            {"boards", day.Boards},
            {"first_runs", day.FirstRuns},
            {"first_passed", day.FirstPassed},
            {"final_passed", day.FinalPassed},
            {"first_pass_yield_percent", PercentValue(day, day.FirstPassYield())},
            {"final_yield_percent", PercentValue(day, day.FinalYield())},
            {"retests", day.Retests},
            {"fifo_warnings", day.FifoWarnings},
            {"unserialised_runs", day.Unserialised},
            {"unserialised_passes", day.UnserialisedPasses},
            {"single_tests", day.SingleTests},
            {"aborted", day.Aborted},
            {"errors", day.Errors},
            {"failures_by_section", Counts(day.FailuresBySection, sections)},
            {"errors_by_cause", Counts(day.ErrorsByCause, causes)}};
}

}  // namespace

// Collects in memory what a THistoryWriter streams. Finish follows the last run and is called for
// an empty list too.
QString HistoryText(const QList<records::TRunRecord>& runs, TReportFormat format)
{
    QString text;
    QTextStream out(&text);
    THistoryWriter writer(out, format);
    for (const records::TRunRecord& run : runs)
        writer.Add(run);
    writer.Finish();
    out.flush();
    return text;
}

// The cells must stay in the order of HistoryTableHeader. They are escaped here because TableLine
// only pads; the widths are left to the caller, which may not have seen all the runs yet.
QStringList HistoryTableRow(const records::TRunRecord& run)
{
    return VisibleCells({QString::number(run.Id), TimeText(run.Started), SerialText(run), AttemptText(run),
                         BoardsText(run), KindText(run), QString::number(run.ClockMHz) + " MHz", run.VerdictText(),
                         run.FirstFailure()});
}

QStringList HistoryTableHeader()
{
    return {"ID", "Started (UTC)", "Serial", "Attempt", "Boards (ref / test)", "Kind", "Clock", "Verdict", "First failure"};
}

QString HistoryCsvHeader()
{
    QStringList header;
    // A default record is enough, as only the field names are used.
    for (const TField& field : Flat(RunFields({})))
        header << field.Name;
    return CsvLine(header);
}

QString HistoryCsvLine(const records::TRunRecord& run)
{
    QStringList values;
    // Flattened in the same way as the header, so each value falls under its name.
    for (const TField& field : Flat(RunFields(run)))
        values << CsvValue(field.Value);
    return CsvLine(values);
}

// Takes the fields unflattened; the object orders its keys by name, so the order of RunFields
// shows only in the CSV.
QJsonObject HistoryJsonObject(const records::TRunRecord& run)
{
    QJsonObject object;
    for (const TField& field : RunFields(run))
        object.insert(field.Name, field.Value);
    return object;
}

// With widths 3 and 5, the row A, B gives A, four blanks and B. A column without a width counts as
// 0, and a cell wider than its width is not cut but pushes the rest of its line to the right.
QString TableLine(const QStringList& row, const QList<int>& widths)
{
    QString line;
    for (int i = 0; i < row.size(); ++i)
        line += i + 1 < row.size() ? row[i].leftJustified(widths.value(i) + 2) : row[i];
    // Drops the padding left at the end when the last cells are empty.
    return line.trimmed() + '\n';
}

QString YieldText(const QList<records::TDayYield>& days, TReportFormat format)
{
    // Two passes: the names of all days are gathered first, each once, because every row needs the
    // full set before its columns can be laid out.
    if (format != rfTable) {
        QStringList sections;
        QStringList causes;
        for (const records::TDayYield& day : days) {
            for (const auto& [section, count] : day.FailuresBySection)
                if (!sections.contains(section))
                    sections << section;
            for (const auto& [cause, count] : day.ErrorsByCause)
                if (!causes.contains(cause))
                    causes << cause;
        }
        QList<TFieldRow> rows;
        for (const records::TDayYield& day : days)
            rows.append(DayFields(day, sections, causes));
        return FieldsText(rows, DayFields({}, {}, {}), format);
    }
    // Only the table answers with a sentence; an export without days is still a CSV header or an
    // empty JSON array that a tool can parse.
    if (days.isEmpty())
        return QStringLiteral("No runs recorded.\n");
    QList<QStringList> rows{{"Day (UTC)", "Runs", "Boards", "First-pass yield", "Final yield", "Retests",
                             "FIFO warnings", "Without serial", "Single tests", "Aborted", "Errors", "Failures by section"}};
    for (const records::TDayYield& day : days)
        rows.append({day.Day, QString::number(day.Runs), QString::number(day.Boards), YieldPercent(day, false),
                     YieldPercent(day, true), QString::number(day.Retests), QString::number(day.FifoWarnings),
                     UnserialisedText(day), QString::number(day.SingleTests), QString::number(day.Aborted),
                     ErrorsText(day), FailuresText(day)});
    return Table(rows);
}

// The exports keep the kind of line and the bit number in separate fields, while the table joins
// them into one name with BitName.
QString BitsText(const QList<records::TBitCount>& bits, TReportFormat format)
{
    auto fields = [](const records::TBitCount& bit) -> TFieldRow {
        return {{"lines", bit.Stream ? "stream" : "static"},
                {"bit", bit.Bit},
                {"boards", bit.Boards},
                {"unserialised_runs", bit.Unserialised}};
    };
    if (format != rfTable) {
        QList<TFieldRow> rows;
        for (const records::TBitCount& bit : bits)
            rows.append(fields(bit));
        // A default bit count gives the field names when the list is empty.
        return FieldsText(rows, fields({}), format);
    }
    if (bits.isEmpty())
        return QStringLiteral("No failing bits recorded.\n");
    QList<QStringList> rows{{"Bit", "Boards", "Runs without serial"}};
    for (const records::TBitCount& bit : bits)
        rows.append({records::BitName(bit.Stream, bit.Bit), QString::number(bit.Boards), QString::number(bit.Unserialised)});
    return Table(rows);
}

// Exports keep empty texts empty and the heartbeat's age to one decimal; the table shows "-" for
// most empty texts and whole seconds, so an age of 12.34 is 12.3 in the one and "12 s" in the
// other.
QString StationsText(const QList<records::TStationRow>& rows, TReportFormat format)
{
    auto fields = [](const records::TStationRow& row) -> TFieldRow {
        const records::TStationState& state = row.Written;
        // A negative yield means there is no figure for today: null in the exports, "-" in the
        // table.
        const double yield = row.FirstPassYieldToday();
        return {{"name", state.Name},
                {"host", state.Host},
                {"version", state.Version},
                {"state", row.State()},
                {"serial", state.Serial},
                {"step", state.Step},
                {"since_utc", records::UtcText(state.Since)},
                {"runs_today", row.RunsToday},
                {"first_pass_yield_today_percent", OrNull(yield >= 0, Percent(yield).toDouble())},
                {"last_run_id", OrNull(state.LastRunId > 0, state.LastRunId)},
                {"last_verdict", state.LastVerdict},
                {"last_outcome", state.LastOutcome},
                {"fixture_alarm", state.FixtureAlarm},
                {"waiting_records", state.WaitingRecords},
                {"heartbeat_age_seconds", Percent(row.HeartbeatAgeSeconds).toDouble()}};
    };
    if (format != rfTable) {
        QList<TFieldRow> list;
        for (const records::TStationRow& row : rows)
            list.append(fields(row));
        return FieldsText(list, fields({}), format);
    }
    if (rows.isEmpty())
        return QStringLiteral("No station has written its state.\n");
    QList<QStringList> table{{"Station", "State", "Serial", "Step", "Since (UTC)", "Runs today", "First-pass yield",
                              "Last", "Fixture alarm", "Waiting", "Heartbeat"}};
    for (const records::TStationRow& row : rows) {
        const records::TStationState& state = row.Written;
        const double yield = row.FirstPassYieldToday();
        table.append({state.Name, row.State(), state.Serial.isEmpty() ? QStringLiteral("-") : state.Serial,
                      state.Step.isEmpty() ? QStringLiteral("-") : state.Step, TimeText(state.Since),
                      QString::number(row.RunsToday), yield >= 0 ? Percent(yield) + QStringLiteral(" %") : QStringLiteral("-"),
                      state.LastVerdict.isEmpty() ? QStringLiteral("-") : state.LastRunText(),
                      state.FixtureAlarm.isEmpty() ? QStringLiteral("-") : state.FixtureAlarm,
                      QString::number(state.WaitingRecords), QString::number(qRound(row.HeartbeatAgeSeconds)) + QStringLiteral(" s")});
    }
    return Table(table);
}

}  // namespace history

namespace history {

// Opens the private CsvLine to other callers, so that their rows get the same apostrophes and
// quotes.
QString CsvRow(const QStringList& fields) { return CsvLine(fields); }

}  // namespace history
