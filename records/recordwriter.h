#pragma once

#include "runrecord.h"

#include <QList>
#include <QSqlDatabase>

namespace records {

class TStoreConnection;

// Stores records on an open connection whose schema is current.
class TRecordWriter {
public:
    explicit TRecordWriter(TStoreConnection& connection) : connection_(connection) {}

    // Stores `records` in one transaction, each with its id, attempt and fixture alarm set; a
    // failure stores none of them and leaves the error on the connection.
    bool SaveAll(QList<TRunRecord>& records, int alarmBoards);

private:
    bool Insert(QSqlDatabase& db, TRunRecord& record, int alarmBoards, const QString& what, qint64& id);

    TStoreConnection& connection_;
};

}  // namespace records
