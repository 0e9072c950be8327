#include "boardqueries.h"

#include "preparedquery.h"
#include "yieldquery.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace records {

namespace {

// The runs a fixture alarm looks back through at most; retests and runs without a serial in
// between make it more than the boards it counts.
constexpr int AlarmLookBackPerBoard = 10;

QString BitList(const QStringList& names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.back();
}

}  // namespace

QString BitName(bool stream, int bit)
{
    return (stream ? QStringLiteral("stream bit ") : QStringLiteral("static bit ")) + QString::number(bit);
}

bool ReadFailedBits(const QSqlDatabase& db, const THistoryFilter& filter, QList<TBitCount>& bits, QSqlError& error)
{
    bits.clear();
    // The period's failures are taken first through the failures' covering index (MATERIALIZED:
    // a plan by the serial's index would walk every run), then handed on in serial order, each
    // pattern of a board once, so that a board's bits are ORed here with nothing held but one
    // board's. Forty-eight distinct counts in SQL cost several times as much.
    QVariantList values;
    QString range = TimeTerms(filter, values);
    QString sql = QStringLiteral("WITH f AS MATERIALIZED (SELECT serial, static_bits, stream_bits FROM runs"
                                 " WHERE verdict = 'FAIL' AND (static_bits <> 0 OR stream_bits <> 0)%1)"
                                 " SELECT serial, static_bits, stream_bits, COUNT(*) FROM f"
                                 " GROUP BY serial, static_bits, stream_bits ORDER BY serial")
                      .arg(range.isEmpty() ? QString() : QStringLiteral(" AND ") + range);
    QSqlQuery query(db);
    if (!ExecPrepared(query, sql, values, error))
        return false;
    int boards[StaticBitCount + StreamBitCount] = {};
    int unserialised[StaticBitCount + StreamBitCount] = {};
    auto add = [](int* counts, quint32 staticBits, quint32 streamBits, int amount) {
        for (int bit = 0; bit < StaticBitCount; ++bit)
            if (staticBits & (quint32(1) << bit))
                counts[bit] += amount;
        for (int bit = 0; bit < StreamBitCount; ++bit)
            if (streamBits & (quint32(1) << bit))
                counts[StaticBitCount + bit] += amount;
    };
    QString board;
    quint32 boardStatic = 0;
    quint32 boardStream = 0;
    while (query.next()) {
        QString serial = query.value(0).toString();
        quint32 staticBits = quint32(query.value(1).toLongLong());
        quint32 streamBits = quint32(query.value(2).toLongLong());
        // Runs without a serial cannot be told apart: each run counts.
        if (serial.isEmpty()) {
            add(unserialised, staticBits, streamBits, query.value(3).toInt());
            continue;
        }
        if (serial != board) {
            add(boards, boardStatic, boardStream, 1);
            board = serial;
            boardStatic = boardStream = 0;
        }
        boardStatic |= staticBits;
        boardStream |= streamBits;
    }
    if (query.lastError().isValid()) {
        error = query.lastError();
        return false;
    }
    add(boards, boardStatic, boardStream, 1);
    for (int i = 0; i < StaticBitCount + StreamBitCount; ++i) {
        bool stream = i >= StaticBitCount;
        TBitCount count{stream, stream ? i - StaticBitCount : i, boards[i], unserialised[i]};
        if (count.Boards || count.Unserialised)
            bits.append(count);
    }
    return true;
}

bool AttemptOf(const QSqlDatabase& db, const TRunRecord& record, int& attempt, QSqlError& error)
{
    attempt = 0;
    if (record.Serial.isEmpty() || !record.BoardRun())
        return true;
    QSqlQuery query(db);
    if (!ExecPrepared(query, QStringLiteral("SELECT COUNT(*) FROM runs WHERE serial = ? AND kind <> 'single' AND outcome IN ('pass', 'fail')"),
                  {record.Serial}, error))
        return false;
    attempt = (query.next() ? query.value(0).toInt() : 0) + 1;
    return true;
}

bool FixtureAlarmOf(const QSqlDatabase& db, const TRunRecord& record, int boards, QString& alarm, QSqlError& error)
{
    alarm.clear();
    quint32 staticBits = record.StaticBits;
    quint32 streamBits = record.StreamBits;
    if (boards <= 0 || record.Passed || (staticBits == 0 && streamBits == 0))
        return true;
    // Walking back from this run, the bits that every run failed so far: a run that passed, or
    // failed elsewhere, ends the row. A run without a serial is no board of its own.
    QSet<QString> seen;
    if (!record.Serial.isEmpty())
        seen.insert(record.Serial);
    if (seen.size() < boards) {
        QSqlQuery query(db);
        if (!ExecPrepared(query,
                      QStringLiteral("SELECT serial, static_bits, stream_bits FROM runs WHERE station = ?"
                                     " ORDER BY station DESC, started_utc DESC LIMIT ?"),
                      {record.Station.isEmpty() ? record.Host : record.Station, boards * AlarmLookBackPerBoard}, error))
            return false;
        while (seen.size() < boards && query.next()) {
            staticBits &= quint32(query.value(1).toLongLong());
            streamBits &= quint32(query.value(2).toLongLong());
            if (staticBits == 0 && streamBits == 0)
                return true;
            QString serial = query.value(0).toString();
            if (!serial.isEmpty())
                seen.insert(serial);
        }
    }
    if (seen.size() < boards)
        return true;
    QStringList names;
    for (int bit = 0; bit < StaticBitCount; ++bit)
        if (staticBits & (quint32(1) << bit))
            names << BitName(false, bit);
    for (int bit = 0; bit < StreamBitCount; ++bit)
        if (streamBits & (quint32(1) << bit))
            names << BitName(true, bit);
    alarm = QStringLiteral("Fixture alarm: %1 failed on %2 boards in a row; the cable or the reference board is "
                           "the likely cause.")
                .arg(BitList(names))
                .arg(boards);
    return true;
}

}  // namespace records
