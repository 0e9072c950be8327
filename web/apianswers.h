#pragma once

#include "databaseaddress.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <memory>

namespace records {
class TResultsStore;
}

namespace web {

// One answer of the API: a status and a JSON body.
struct TAnswer {
    static constexpr int Ok = 200;
    static constexpr int BadRequest = 400;
    static constexpr int NotFound = 404;
    static constexpr int StoreDown = 503;

    int Status = Ok;
    QByteArray Body;

    // {"error": "..."} with `status`.
    static TAnswer Error(int status, const QString& message);
};

// The read-only JSON API over the results store: the command line's own writers, so that
// /api/history?last=5 is byte for byte `brisca --history --last 5 --format json`.
//   /api/stations        --stations
//   /api/history         --history [--last N] [--failures] [--since T] [--until T]
//   /api/yield           --yield [--since T] [--until T]
//   /api/boards/SN       --board SN [--since T] [--until T]
//   /api/runs/ID         one run with its log
// A store that fails is closed, and opened again by the next question.
class TApiAnswers {
public:
    // A history answer holds at most this many runs; a filter that picks more is refused.
    static constexpr qint64 MaxRuns = 10000;

    explicit TApiAnswers(records::TDatabaseAddress address);
    ~TApiAnswers();
    TApiAnswers(const TApiAnswers&) = delete;
    TApiAnswers& operator=(const TApiAnswers&) = delete;

    // `segments`: the path's parts after "/api/", each percent-decoded.
    TAnswer Answer(const QStringList& segments, const QUrlQuery& query);

private:
    TAnswer Stations(const QUrlQuery& query);
    TAnswer History(const QUrlQuery& query, const QString& serial);
    TAnswer Yield(const QUrlQuery& query);
    TAnswer Run(const QString& idText, const QUrlQuery& query);
    TAnswer StoreFailed();

    records::TDatabaseAddress address_;
    std::unique_ptr<records::TResultsStore> store_;
};

}  // namespace web
