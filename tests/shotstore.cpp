#include "shotstore.h"

#include "databaseaddress.h"
#include "resultsstore.h"

#include <QTime>

#include <random>

namespace testing_shots {

namespace {

constexpr int FewestBoardsADay = 4;
constexpr int MostBoardsADay = 9;
constexpr int FailingInHundred = 14;
constexpr int WarningInHundred = 3;
constexpr int RetestPassesInHundred = 75;
constexpr int SecondsPerMinute = 60;
constexpr int FirstRunMinute = 6 * 60 + 30;  // 06:30
constexpr int MinutesBetweenRuns = 37;
constexpr int HundredPercent = 100;
constexpr unsigned Seed = 2718;  // the same store every time
const QString Host = QStringLiteral("line-pc-1");
const QStringList Stations{QStringLiteral("Bench 1"), QStringLiteral("Bench 2")};

struct TTemplates {
    QList<records::TRunRecord> Passing;
    QList<records::TRunRecord> Failing;
    QList<records::TRunRecord> Warning;
};

bool ReadTemplates(const QString& path, TTemplates& templates, QString& error)
{
    records::TResultsStore store(records::TDatabaseAddress::Parse(path), records::TStoreAccess::ReadOnly);
    QList<records::TRunRecord> runs;
    if (!store.Open() || !store.History({}, runs)) {
        error = store.Error();
        return false;
    }
    for (const records::TRunRecord& listed : runs) {
        records::TRunRecord run;
        if (!listed.BoardRun() || listed.Serial.isEmpty() || !store.Run(listed.Id, run))
            continue;
        if (run.FifoWarning())
            templates.Warning << run;
        else
            (run.Passed ? templates.Passing : templates.Failing) << run;
    }
    if (templates.Passing.isEmpty() || templates.Failing.isEmpty()) {
        error = QStringLiteral("%1 holds no passing or no failing run with a serial").arg(path);
        return false;
    }
    if (templates.Warning.isEmpty())
        templates.Warning = templates.Passing;
    return true;
}

}  // namespace

bool BuildShotStore(const QString& templates, const QString& target, int days, QDate lastDay, QString& error)
{
    TTemplates kinds;
    if (!ReadTemplates(templates, kinds, error))
        return false;
    std::minstd_rand random(Seed);
    auto chance = [&](int inHundred) { return int(random() % HundredPercent) < inHundred; };
    auto pick = [&](const QList<records::TRunRecord>& from) { return from[int(random() % from.size())]; };
    QList<records::TRunRecord> runs;
    int board = 0;
    for (QDate day = lastDay.addDays(1 - days); day <= lastDay; day = day.addDays(1)) {
        if (day.dayOfWeek() == Qt::Sunday)
            continue;
        const int boards = FewestBoardsADay + int(random() % (MostBoardsADay - FewestBoardsADay + 1));
        int minute = FirstRunMinute;
        for (int at = 0; at < boards; ++at) {
            const QString serial = QStringLiteral("B-%1").arg(++board, 5, 10, QChar('0'));
            const QString station = Stations[board % Stations.size()];
            bool failing = chance(FailingInHundred);
            // A failing board is tested again at once, and mostly passes then.
            for (int attempt = 0; attempt < (failing ? 2 : 1); ++attempt) {
                const bool fails = attempt == 0 ? failing : !chance(RetestPassesInHundred);
                records::TRunRecord run = fails ? pick(kinds.Failing)
                                                : chance(WarningInHundred) ? pick(kinds.Warning) : pick(kinds.Passing);
                const qint64 took = run.Started.secsTo(run.Ended);
                run.Id = 0;
                run.Uuid.clear();
                run.Attempt = 0;
                run.FixtureAlarm.clear();
                run.Serial = serial;
                run.Host = Host;
                run.Station = station;
                run.Started = QDateTime(day, QTime(0, 0).addSecs(minute * SecondsPerMinute), Qt::UTC);
                run.Ended = run.Started.addSecs(took);
                runs << run;
                minute += MinutesBetweenRuns;
            }
        }
    }
    records::TResultsStore store(records::TDatabaseAddress::Parse(target));
    if (!store.Open() || !store.SaveAll(runs)) {
        error = store.Error();
        return false;
    }
    return true;
}

}  // namespace testing_shots
