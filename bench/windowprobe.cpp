// How long the History window takes to open on a store, as the station opens it (made, refreshed,
// shown): from its construction until it has shown a refresh's results whole (the count, the first
// page, the chart and the bits), on Qt's offscreen platform. Prints "window_open_ms N".
//   window_probe ADDRESS
// With --run-ends K, the open window then sees K runs end as the station ends them: a copy of the
// store's latest run (serials E0000001 on) saved on the window's thread, then the window asked
// to refresh. Prints, as median and 90th percentile in ms, how long each run's end held that
// thread and how long until the window showed the new run; then the longest the thread went
// without handling an event.
//   window_probe ADDRESS --run-ends K

#include "historywindow.h"
#include "refreshcontroller.h"
#include "runsmodel.h"
#include "resultsstore.h"

#include <QApplication>
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace {

QString Percentiles(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return QStringLiteral("%1 %2").arg(ms[ms.size() / 2], 0, 'f', 2).arg(ms[ms.size() * 9 / 10], 0, 'f', 2);
}

// Runs end one after another, each once the window has shown the one before.
class TRunEnds : public QObject {
public:
    TRunEnds(history::THistoryWindow& window, records::TResultsStore& store, const records::TRunRecord& model,
             int count)
        : window_(window), store_(store), model_(model), left_(count)
    {
        // The longest stretch between two ticks, less the tick's own 1 ms, is the longest the
        // thread handled no event.
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.setInterval(1);
        connect(&ticks_, &QTimer::timeout, this, [this] {
            longestPauseMs_ = std::max(longestPauseMs_, sinceTick_.nsecsElapsed() / 1e6 - 1.0);
            sinceTick_.start();
        });
        connect(&window_, &history::THistoryWindow::Refreshed, this, &TRunEnds::Shown);
    }

    void Run()
    {
        sinceTick_.start();
        ticks_.start();
        EndRun();
        loop_.exec();
    }

    bool Failed() const { return failed_; }

    void Report() const
    {
        std::printf("run_end_ms %s\nrun_shown_ms %s\nlongest_pause_ms %.2f\n", qPrintable(Percentiles(heldMs_)),
                    qPrintable(Percentiles(shownMs_)), longestPauseMs_);
    }

private:
    void EndRun()
    {
        records::TRunRecord run = model_;
        run.Id = 0;
        run.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        run.Serial = QStringLiteral("E%1").arg(++made_, 7, 10, QChar('0'));
        run.Attempt = 0;
        run.Started = QDateTime::currentDateTimeUtc();
        run.Ended = run.Started.addSecs(20);
        sinceEnd_.start();
        if (!store_.Save(run)) {
            std::fprintf(stderr, "window_probe: %s\n", qPrintable(store_.Error()));
            failed_ = true;
            loop_.quit();
            return;
        }
        window_.Refresh();
        heldMs_.append(sinceEnd_.nsecsElapsed() / 1e6);
        waitingForId_ = run.Id;
    }

    // A refresh that started before the run was saved may end first: only the one that shows
    // the new run at the top (the latest first, as the window opens) counts.
    void Shown()
    {
        if (waitingForId_ == 0 || window_.Controller().Model()->index(0, 0).data().toLongLong() != waitingForId_)
            return;
        shownMs_.append(sinceEnd_.nsecsElapsed() / 1e6);
        waitingForId_ = 0;
        if (--left_ > 0)
            QTimer::singleShot(0, this, &TRunEnds::EndRun);
        else
            loop_.quit();
    }

    history::THistoryWindow& window_;
    records::TResultsStore& store_;
    records::TRunRecord model_;
    int left_;
    int made_ = 0;
    qint64 waitingForId_ = 0;
    bool failed_ = false;
    QTimer ticks_;
    QEventLoop loop_;
    QElapsedTimer sinceTick_;
    QElapsedTimer sinceEnd_;
    QList<double> heldMs_;
    QList<double> shownMs_;
    double longestPauseMs_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool runEnds = argc == 4 && QByteArray(argv[2]) == "--run-ends" && std::atoi(argv[3]) > 0;
    if (argc != 2 && !runEnds) {
        std::fprintf(stderr, "usage: window_probe ADDRESS [--run-ends K]\n");
        return 2;
    }
    records::TDatabaseAddress address = records::TDatabaseAddress::Parse(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer clock;
    clock.start();
    history::THistoryWindow window(address);
    // A loop of its own: the application's quit would close the window.
    QEventLoop opening;
    QMetaObject::Connection opened =
        QObject::connect(&window, &history::THistoryWindow::Refreshed, &opening, &QEventLoop::quit);
    window.Refresh();
    window.show();
    opening.exec();
    std::printf("window_open_ms %lld\n", clock.elapsed());
    if (!runEnds)
        return 0;

    QObject::disconnect(opened);
    records::TResultsStore store(address);
    QList<records::TRunRecord> latest;
    records::THistoryFilter one;
    one.Last = 1;
    records::TRunRecord model;
    if (!store.History(one, latest) || latest.isEmpty() || !store.Run(latest.front().Id, model)) {
        std::fprintf(stderr, "window_probe: no run to copy: %s\n", qPrintable(store.Error()));
        return 1;
    }
    TRunEnds ends(window, store, model, std::atoi(argv[3]));
    ends.Run();
    if (ends.Failed())
        return 1;
    ends.Report();
    return 0;
}
