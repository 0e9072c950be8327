// Builds a large results store from genuine records: the seed stores hold runs made by the
// station itself (bench/storebench.sh makes them), and each run written here is one of them read
// back whole, given an identity, a time, a host and a serial of its own, and saved through the
// store's own write path, so that whatever the store keeps per run is kept here too.
//   store_builder --seeds DIR --db ADDRESS --runs N [--seed S] [--days D] [--batch B]
//   store_builder --seeds DIR --db ADDRESS --measure-writes K
// The second form saves K passing runs one at a time after the store's latest, as a station
// does, and prints the median and the 90th percentile of one Save in ms.
// DIR holds pass, fifo, static, stream, unplug, old and single .sqlite seed stores. The runs
// cover the D days (default 365) up to now, in order of time.

#include "resultsstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using records::TResultsStore;
using records::TRunRecord;

// A line's usual mix, as shares of the draws.
constexpr double SingleShare = 0.01;       // a single fast test, no serial
constexpr double NoSerialShare = 0.02;     // a full run whose serial was not scanned
constexpr double OldBoardShare = 0.01;     // a board of the older kind
constexpr double FirstPassShare = 0.90;    // a board that passes at its first run
constexpr double FifoWarningShare = 0.04;  // of the passes
constexpr double StaticShare = 0.70;       // of the failures; the rest stream failures and unplugs
constexpr double StreamShare = 0.20;
constexpr double RetestShare = 0.85;       // a failed board tested again
constexpr double RetestPassShare = 0.80;
constexpr int MaxAttempts = 4;
constexpr int Hosts = 10;

const char* const Classes[] = {"pass", "fifo", "static", "stream", "unplug", "old", "single"};

struct TOptions {
    QString Seeds;
    QString Db;
    qint64 Runs = 0;
    quint64 Seed = 1;
    int Days = 365;
    int Batch = 1000;
    int MeasureWrites = 0;
};

bool ParseOptions(const QStringList& args, TOptions& options)
{
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == "--seeds")
            options.Seeds = value;
        else if (name == "--db")
            options.Db = value;
        else if (name == "--runs")
            options.Runs = value.toLongLong();
        else if (name == "--seed")
            options.Seed = value.toULongLong();
        else if (name == "--days")
            options.Days = value.toInt();
        else if (name == "--batch")
            options.Batch = value.toInt();
        else if (name == "--measure-writes")
            options.MeasureWrites = value.toInt();
        else
            return false;
    }
    return args.size() % 2 == 1 && !options.Seeds.isEmpty() && !options.Db.isEmpty() &&
           (options.Runs > 0) != (options.MeasureWrites > 0) && options.Days > 0 && options.Batch > 0;
}

bool LoadSeeds(const QString& dir, QHash<QString, QList<TRunRecord>>& seeds)
{
    for (const char* name : Classes) {
        TResultsStore store(records::TDatabaseAddress::Parse(QStringLiteral("%1/%2.sqlite").arg(dir, name)));
        QList<TRunRecord> runs;
        if (!store.History({}, runs)) {
            std::fprintf(stderr, "store_builder: seeds '%s': %s\n", name, qPrintable(store.Error()));
            return false;
        }
        for (const TRunRecord& listed : runs) {
            TRunRecord whole;
            if (!store.Run(listed.Id, whole)) {
                std::fprintf(stderr, "store_builder: seed run %lld: %s\n", listed.Id, qPrintable(store.Error()));
                return false;
            }
            seeds[name].append(whole);
        }
        if (seeds[name].isEmpty()) {
            std::fprintf(stderr, "store_builder: no seed runs in '%s'\n", name);
            return false;
        }
    }
    return true;
}

class TBuilder {
public:
    TBuilder(const TOptions& options, const QHash<QString, QList<TRunRecord>>& seeds, TResultsStore& store)
        : options_(options), seeds_(seeds), store_(store), random_(options.Seed)
    {
        end_ = QDateTime::currentDateTimeUtc();
        start_ = end_.addDays(-options.Days);
        stepMs_ = double(start_.msecsTo(end_)) / double(options.Runs);
    }

    bool Build()
    {
        while (made_ < options_.Runs) {
            double draw = Uniform();
            int host = int(random_() % Hosts);
            if (draw < SingleShare) {
                if (!Add("single", host, {}))
                    return false;
            } else if (draw < SingleShare + NoSerialShare) {
                if (!Add(Uniform() < FirstPassShare ? "pass" : FailureClass(), host, {}))
                    return false;
            } else if (draw < SingleShare + NoSerialShare + OldBoardShare) {
                if (!Add("old", host, NextSerial()))
                    return false;
            } else if (!Board(host)) {
                return false;
            }
        }
        return Flush();
    }

    void Report(double seconds) const
    {
        QTextStream out(stdout);
        out << "built " << made_ << " runs in " << QString::number(seconds, 'f', 1) << " s ("
            << QString::number(made_ / seconds, 'f', 0) << " runs/s)\n";
        for (const char* name : Classes)
            out << "  " << name << ' ' << counts_.value(name) << '\n';
        out << "  boards " << boards_ << ", retests " << retests_ << '\n';
    }

private:
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }
    const char* FailureClass()
    {
        double draw = Uniform();
        return draw < StaticShare ? "static" : draw < StaticShare + StreamShare ? "stream" : "unplug";
    }
    QString NextSerial() { return QStringLiteral("B%1").arg(++boards_, 7, 10, QChar('0')); }

    // One board: its first run, and its retests after a failure.
    bool Board(int host)
    {
        QString serial = NextSerial();
        bool passed = Uniform() < FirstPassShare;
        if (!Add(passed ? (Uniform() < FifoWarningShare ? "fifo" : "pass") : FailureClass(), host, serial))
            return false;
        for (int attempt = 2; !passed && attempt <= MaxAttempts && Uniform() < RetestShare; ++attempt) {
            passed = Uniform() < RetestPassShare;
            ++retests_;
            if (!Add(passed ? "pass" : FailureClass(), host, serial))
                return false;
        }
        return true;
    }

    bool Add(const char* kind, int host, const QString& serial)
    {
        if (made_ >= options_.Runs)
            return true;
        const QList<TRunRecord>& pool = seeds_[kind];
        TRunRecord run = pool[int(random_() % pool.size())];
        qint64 lengthMs = run.Started.msecsTo(run.Ended);
        qint64 offsetMs = qint64(stepMs_ * double(made_) + stepMs_ * Uniform() * 0.9);
        run.Id = 0;
        run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        run.Started = start_.addMSecs(offsetMs);
        run.Ended = run.Started.addMSecs(lengthMs);
        run.Host = QStringLiteral("station-%1").arg(host + 1, 2, 10, QChar('0'));
        run.Station = run.Host;
        run.Serial = run.BoardRun() ? serial : QString();
        run.Attempt = 0;
        run.FixtureAlarm.clear();
        batch_.append(run);
        ++made_;
        counts_[kind] += 1;
        return int(batch_.size()) < options_.Batch || Flush();
    }

    bool Flush()
    {
        if (batch_.isEmpty())
            return true;
        // A batch in one transaction: the build's cost is then the store's work, not its commits.
        if (!store_.SaveAll(batch_)) {
            std::fprintf(stderr, "store_builder: %s\n", qPrintable(store_.Error()));
            return false;
        }
        batch_.clear();
        if (made_ % 100000 == 0 || made_ == options_.Runs)
            std::fprintf(stderr, "store_builder: %lld runs\n", made_);
        return true;
    }

    const TOptions& options_;
    const QHash<QString, QList<TRunRecord>>& seeds_;
    TResultsStore& store_;
    std::mt19937_64 random_;
    QDateTime start_;
    QDateTime end_;
    double stepMs_ = 0.0;
    qint64 made_ = 0;
    qint64 boards_ = 0;
    qint64 retests_ = 0;
    QHash<QString, qint64> counts_;
    QList<TRunRecord> batch_;
};

bool MeasureWrites(const TOptions& options, const QList<TRunRecord>& passes, TResultsStore& store)
{
    std::mt19937_64 random(options.Seed);
    QList<double> ms;
    QDateTime started = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < options.MeasureWrites; ++i) {
        TRunRecord run = passes[int(random() % passes.size())];
        qint64 lengthMs = run.Started.msecsTo(run.Ended);
        run.Id = 0;
        run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        run.Started = started.addSecs(30 * i);
        run.Ended = run.Started.addMSecs(lengthMs);
        run.Host = QStringLiteral("station-%1").arg(i % Hosts + 1, 2, 10, QChar('0'));
        run.Station = run.Host;
        run.Serial = QStringLiteral("W%1-%2").arg(options.Seed).arg(i, 7, 10, QChar('0'));  // new boards each time
        run.Attempt = 0;
        run.FixtureAlarm.clear();
        QElapsedTimer clock;
        clock.start();
        if (!store.Save(run)) {
            std::fprintf(stderr, "store_builder: %s\n", qPrintable(store.Error()));
            return false;
        }
        ms.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f %.2f\n", ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TOptions options;
    if (!ParseOptions(app.arguments(), options)) {
        std::fprintf(stderr, "usage: store_builder --seeds DIR --db ADDRESS (--runs N [--seed S] [--days D] [--batch B] | --measure-writes K)\n");
        return 2;
    }
    QHash<QString, QList<TRunRecord>> seeds;
    if (!LoadSeeds(options.Seeds, seeds))
        return 1;
    records::TDatabaseAddress address = records::TDatabaseAddress::Parse(options.Db);
    if (!address.Valid) {
        std::fprintf(stderr, "store_builder: %s\n", qPrintable(address.Error));
        return 2;
    }
    TResultsStore store(address);
    if (!store.Open()) {
        std::fprintf(stderr, "store_builder: %s\n", qPrintable(store.Error()));
        return 1;
    }
    if (options.MeasureWrites > 0)
        return MeasureWrites(options, seeds["pass"], store) ? 0 : 1;
    QElapsedTimer clock;
    clock.start();
    TBuilder builder(options, seeds, store);
    if (!builder.Build())
        return 1;
    builder.Report(clock.elapsed() / 1000.0);
    return 0;
}
