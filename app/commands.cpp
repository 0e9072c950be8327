#include "commands.h"

#include "databasesetting.h"
#include "gzipdata.h"
#include "headlessrunner.h"
#include "historyexport.h"
#include "historyquery.h"
#include "historyreport.h"
#include "runkeeper.h"
#include "servecommand.h"
#include "stationidentity.h"

#include <QFileInfo>

#ifndef STATION_VERSION
#define STATION_VERSION "unknown"
#endif

namespace app {

namespace {

int Refuse(QTextStream& err, const QString& message)
{
    // One line whatever a value inside it held.
    err << "brisca: " << QString(message).replace('\n', QStringLiteral("\\n")).replace('\r', QStringLiteral("\\r")) << '\n';
    err.flush();
    return CommandFailed;
}

records::THistoryFilter FilterOf(const TCommandLine& line)
{
    records::THistoryFilter filter;
    filter.Last = line.Last;
    filter.FailuresOnly = line.FailuresOnly;
    filter.Since = line.Since;
    filter.Until = line.Until;
    return filter;
}

// A table's column widths come from this many runs; a longer history is written as it is read.
constexpr int TableWidthRows = 500;

// Writes the filter's runs as they are read from the store.
int WriteHistory(records::TResultsStore& store, const records::THistoryFilter& filter, history::TReportFormat format,
                 QTextStream& out, QTextStream& err)
{
    qint64 rows = 0;
    if (!history::WriteHistory(store, filter, format, out, TableWidthRows, [] { return true; }, rows)) {
        out.flush();
        return Refuse(err, store.Error());
    }
    return 0;
}

}  // namespace

QString VersionText()
{
    return QStringLiteral("brisca %1 (results schema %2)")
        .arg(QLatin1String(STATION_VERSION))
        .arg(records::TResultsStore::CurrentSchemaVersion);
}

int RunCommand(const TCommandLine& line, QTextStream& out, QTextStream& err)
{
    if (!line.Error.isEmpty())
        return Refuse(err, line.Error);
    if (line.Mode == TCommandLine::cmHelp) {
        out << UsageText();
        return 0;
    }
    if (line.Mode == TCommandLine::cmVersion) {
        out << VersionText() << '\n';
        return 0;
    }
    records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
    // An address that can never be a store is refused before any run; one that is merely
    // unreachable is not: the run's record then waits in the fallback file.
    if (!address.Valid)
        return Refuse(err, address.Error);
    if (line.Mode == TCommandLine::cmRun) {
        procedures::TStationIdentity identity;
        QString why;
        if (!StationIdentityOf(identity, why))
            return Refuse(err, why);
        why = StationRefusal(address, identity);
        if (!why.isEmpty())
            return Refuse(err, why);
        procedures::TRunKeeper keeper(address);
        keeper.Recorder().Store().SetFixtureAlarmBoards(line.FixtureAlarm);
        THeadlessRunner runner(line, keeper, out, err);
        procedures::TLiveReporter reporter(runner.Station(), keeper, identity, [&runner] { return runner.Running(); });
        return runner.Run();
    }
    if (line.Mode == TCommandLine::cmServe)
        return RunServe(line, address, out, err);
    // Reading must not leave an empty database behind a mistyped name.
    if (!address.Postgres && !QFileInfo::exists(address.FilePath))
        return Refuse(err, QStringLiteral("there is no results database at %1").arg(address.FilePath));

    records::TResultsStore store(address);
    if (!store.Open())
        return Refuse(err, store.Error());
    if (line.Mode == TCommandLine::cmShow) {
        records::TRunRecord record;
        if (!store.Run(line.ShowId, record))
            return Refuse(err, store.Error());
        if (!line.ShowRaw) {
            out << history::RunHeaderText(record) << '\n' << record.Log << '\n';
            return 0;
        }
        // Only the data (UTF-8 text, as it was stored), so that it can be piped to a tool as it stands.
        if (record.RawData.isEmpty())
            return Refuse(err, QStringLiteral("run %1 has no raw data (only failing runs keep it)").arg(line.ShowId));
        QByteArray text;
        if (!records::RawDataText(record.RawData, text))
            return Refuse(err, QStringLiteral("run %1's raw data cannot be read: it is damaged").arg(line.ShowId));
        out << QString::fromUtf8(text);
        return 0;
    }
    if (line.Mode == TCommandLine::cmBoard) {
        records::THistoryFilter filter = FilterOf(line);
        filter.Serial = line.Board;
        filter.OldestFirst = true;
        return WriteHistory(store, filter, line.Format, out, err);
    }
    if (line.Mode == TCommandLine::cmStations) {
        QList<records::TStationRow> rows;
        if (!store.Stations(rows))
            return Refuse(err, store.Error());
        out << history::StationsText(rows, line.Format);
        return 0;
    }
    if (line.Mode == TCommandLine::cmBits) {
        QList<records::TBitCount> bits;
        if (!store.Bits(FilterOf(line), bits))
            return Refuse(err, store.Error());
        out << history::BitsText(bits, line.Format);
        return 0;
    }
    if (line.Mode == TCommandLine::cmHistory || line.Mode == TCommandLine::cmWarnings) {
        records::THistoryFilter filter = history::ListingFilter(FilterOf(line));
        filter.WarningsOnly = line.Mode == TCommandLine::cmWarnings;
        return WriteHistory(store, filter, line.Format, out, err);
    }
    QList<records::TDayYield> days;
    if (!store.Yield(FilterOf(line), days))
        return Refuse(err, store.Error());
    out << history::YieldText(days, line.Format);
    return 0;
}

}  // namespace app
