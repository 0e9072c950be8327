#include "commands.h"

#include "databasesetting.h"
#include "headlessrunner.h"
#include "historyreport.h"
#include "runkeeper.h"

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

}  // namespace

int RunCommand(const TCommandLine& line, QTextStream& out, QTextStream& err)
{
    if (!line.Error.isEmpty())
        return Refuse(err, line.Error);
    if (line.Mode == TCommandLine::cmHelp) {
        out << UsageText();
        return 0;
    }
    records::TDatabaseAddress address = records::DatabaseAddress(line.Database);
    // An address that can never be a store is refused before any run; one that is merely
    // unreachable is not: the run's record then waits in the fallback file.
    if (!address.Valid)
        return Refuse(err, address.Error);
    if (line.Mode == TCommandLine::cmRun) {
        procedures::TRunKeeper keeper(address);
        THeadlessRunner runner(line, keeper, out, err);
        return runner.Run();
    }

    records::TResultsStore store(address);
    if (!store.Open())
        return Refuse(err, store.Error());
    if (line.Mode == TCommandLine::cmShow) {
        records::TRunRecord record;
        if (!store.Run(line.ShowId, record))
            return Refuse(err, store.Error());
        out << record.Log << '\n';
        return 0;
    }
    if (line.Mode == TCommandLine::cmHistory) {
        records::THistoryFilter filter = FilterOf(line);
        // Without a range or a count, the history shows a screenful.
        constexpr int DefaultLast = 20;
        if (filter.Last == 0 && !filter.Since.isValid() && !filter.Until.isValid())
            filter.Last = DefaultLast;
        QList<records::TRunRecord> runs;
        if (!store.History(filter, runs))
            return Refuse(err, store.Error());
        out << history::HistoryText(runs, line.Format);
        return 0;
    }
    QList<records::TDayYield> days;
    if (!store.Yield(FilterOf(line), days))
        return Refuse(err, store.Error());
    out << history::YieldText(days, line.Format);
    return 0;
}

}  // namespace app
