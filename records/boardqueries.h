#pragma once

#include "historyfilter.h"
#include "runrecord.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>

namespace records {

constexpr int StaticBitCount = 32;
constexpr int StreamBitCount = 16;
// How many distinct boards in a row must fail the same bit before the fixture is suspected.
constexpr int DefaultFixtureAlarmBoards = 3;

// On how many boards one bit failed.
struct TBitCount {
    bool Stream = false;  // a stream bit of the fast tests, else a static line of the slow passes
    int Bit = 0;
    int Boards = 0;  // distinct serials
    int Unserialised = 0;  // failing runs without a serial, which cannot be told apart
};

// Every bit that failed in `filter`'s time range, static bits first.
bool ReadFailedBits(const QSqlDatabase& db, const THistoryFilter& filter, QList<TBitCount>& bits, QSqlError& error);

// The attempt that `record` is for its serial, counting the runs stored so far.
bool AttemptOf(const QSqlDatabase& db, const TRunRecord& record, int& attempt, QSqlError& error);

// "" unless `record` makes `boards` distinct boards in a row on its station that failed the same
// bit; then the sentence that tells the operator, naming the bits.
bool FixtureAlarmOf(const QSqlDatabase& db, const TRunRecord& record, int boards, QString& alarm, QSqlError& error);

// "static bit 5", "stream bit 12".
QString BitName(bool stream, int bit);

}  // namespace records
