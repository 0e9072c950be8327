#pragma once

#include "runrecord.h"
#include "saveoutcome.h"

#include <QList>
#include <QSqlDatabase>

namespace records {

class TStoreConnection;

// Stores records on an open connection whose schema is current.
class TRecordWriter {
public:
    explicit TRecordWriter(TStoreConnection& connection) : connection_(connection) {}

    // Stores `records` in one transaction, each with its id, attempt and fixture alarm set; a
    // failure stores none of them, leaves the error on the connection, and says whether the store
    // refused their values or could not take anything. `keep` false rolls the transaction back
    // once every record went in: whether the store would take them.
    TSaveOutcome SaveAll(QList<TRunRecord>& records, int alarmBoards, bool keep = true);

private:
    TSaveOutcome Failed() const;
    bool Insert(QSqlDatabase& db, TRunRecord& record, int alarmBoards, const QString& what, qint64& id);

    TStoreConnection& connection_;
};

}  // namespace records
