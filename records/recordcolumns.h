#pragma once

// The columns of the runs table, in one table that both the write and every read of a run use.
//
// To add a column (a field of TRunRecord kept with each run):
//   1. Add one row to RecordColumns below: the column's name, how the field becomes a value to
//      store (nullptr: never written) and how a read value becomes the field (nullptr: never read).
//   2. Add one row to SchemaSteps in schemasteps.cpp that adds the column to older stores, e.g.
//      {7, [](const TDatabaseKind&) -> QStringList { return {"ALTER TABLE runs ADD COLUMN station TEXT NOT NULL DEFAULT ''"}; }},
//      and raise LatestSchemaVersion in schemasteps.h to its number.
// The INSERT, the SELECT lists and the conversion of a row to a record follow from the table.
// A record that also waits in the fallback file needs its field in recordjson.cpp.

#include "recordjson.h"
#include "runrecord.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <span>

namespace records {

struct TRecordColumn {
    const char* Name;
    QVariant (*Value)(const TRunRecord& record);              // nullptr: not written
    void (*Take)(TRunRecord& record, const QVariant& value);  // nullptr: not read into a record
};

namespace columnvalues {

inline QVariant NullText() { return QVariant(QMetaType(QMetaType::QString)); }
inline QVariant TextOrNull(const QString& text) { return text.isEmpty() ? NullText() : QVariant(text); }

}  // namespace columnvalues

// In the order reads give them (the unread ones aside).
inline constexpr TRecordColumn RecordColumns[] = {
    {"id", nullptr, [](TRunRecord& r, const QVariant& v) { r.Id = v.toLongLong(); }},
    {"started_utc", [](const TRunRecord& r) { return QVariant(UtcText(r.Started)); },
     [](TRunRecord& r, const QVariant& v) { r.Started = FromUtcText(v.toString()); }},
    {"ended_utc", [](const TRunRecord& r) { return QVariant(UtcText(r.Ended)); },
     [](TRunRecord& r, const QVariant& v) { r.Ended = FromUtcText(v.toString()); }},
    {"host", [](const TRunRecord& r) { return QVariant(r.Host); },
     [](TRunRecord& r, const QVariant& v) { r.Host = v.toString(); }},
    {"station", [](const TRunRecord& r) { return QVariant(r.Station.isEmpty() ? r.Host : r.Station); },
     [](TRunRecord& r, const QVariant& v) { r.Station = v.toString(); }},
    {"program_version", [](const TRunRecord& r) { return QVariant(r.ProgramVersion); },
     [](TRunRecord& r, const QVariant& v) { r.ProgramVersion = v.toString(); }},
    {"kind", [](const TRunRecord& r) { return QVariant(r.Kind); },
     [](TRunRecord& r, const QVariant& v) { r.Kind = v.toString(); }},
    {"single_test",
     [](const TRunRecord& r) { return r.SingleTest >= 0 ? QVariant(r.SingleTest) : QVariant(QMetaType(QMetaType::Int)); },
     [](TRunRecord& r, const QVariant& v) { r.SingleTest = v.isNull() ? -1 : v.toInt(); }},
    {"clock_mhz", [](const TRunRecord& r) { return QVariant(r.ClockMHz); },
     [](TRunRecord& r, const QVariant& v) { r.ClockMHz = v.toInt(); }},
    {"ref_slot", [](const TRunRecord& r) { return QVariant(r.RefSlot); },
     [](TRunRecord& r, const QVariant& v) { r.RefSlot = v.toInt(); }},
    {"ref_pid", [](const TRunRecord& r) { return QVariant(r.RefPid); },
     [](TRunRecord& r, const QVariant& v) { r.RefPid = v.toInt(); }},
    {"test_slot", [](const TRunRecord& r) { return QVariant(r.TestSlot); },
     [](TRunRecord& r, const QVariant& v) { r.TestSlot = v.toInt(); }},
    {"test_pid", [](const TRunRecord& r) { return QVariant(r.TestPid); },
     [](TRunRecord& r, const QVariant& v) { r.TestPid = v.toInt(); }},
    {"verdict", [](const TRunRecord& r) { return QVariant(r.Verdict()); },
     [](TRunRecord& r, const QVariant& v) { r.Passed = v.toString() == QStringLiteral("PASS"); }},
    {"fifo", [](const TRunRecord& r) { return QVariant(r.Fifo); },
     [](TRunRecord& r, const QVariant& v) { r.Fifo = v.toString(); }},
    {"fifo_measured_bytes", [](const TRunRecord& r) { return QVariant(r.FifoMeasuredBytes); },
     [](TRunRecord& r, const QVariant& v) { r.FifoMeasuredBytes = v.toDouble(); }},
    {"fifo_expected_bytes", [](const TRunRecord& r) { return QVariant(r.FifoExpectedBytes); },
     [](TRunRecord& r, const QVariant& v) { r.FifoExpectedBytes = v.toInt(); }},
    {"serial", [](const TRunRecord& r) { return QVariant(r.Serial.isNull() ? QString::fromLatin1("") : r.Serial); },
     [](TRunRecord& r, const QVariant& v) { r.Serial = v.toString(); }},
    {"attempt", [](const TRunRecord& r) { return QVariant(r.Attempt); },
     [](TRunRecord& r, const QVariant& v) { r.Attempt = v.toInt(); }},
    {"static_bits", [](const TRunRecord& r) { return QVariant(qint64(r.StaticBits)); },
     [](TRunRecord& r, const QVariant& v) { r.StaticBits = quint32(v.toLongLong()); }},
    {"stream_bits", [](const TRunRecord& r) { return QVariant(int(r.StreamBits)); },
     [](TRunRecord& r, const QVariant& v) { r.StreamBits = quint16(v.toInt()); }},
    {"fixture_alarm", [](const TRunRecord& r) { return columnvalues::TextOrNull(r.FixtureAlarm); },
     [](TRunRecord& r, const QVariant& v) { r.FixtureAlarm = v.toString(); }},
    {"run_uuid", [](const TRunRecord& r) { return QVariant(r.Uuid); },
     [](TRunRecord& r, const QVariant& v) { r.Uuid = v.toString(); }},
    {"outcome", [](const TRunRecord& r) { return QVariant(r.Outcome); },
     [](TRunRecord& r, const QVariant& v) { r.Outcome = v.toString(); }},
    {"error_cause", [](const TRunRecord& r) { return QVariant(r.ErrorCause.isNull() ? QStringLiteral("") : r.ErrorCause); },
     [](TRunRecord& r, const QVariant& v) { r.ErrorCause = v.toString(); }},
    // Kept for sorting and the yield; read back from the sections.
    {"first_failure", [](const TRunRecord& r) { return columnvalues::TextOrNull(r.FirstFailure()); }, nullptr},
};

// "id, started_utc, ...": the columns a read gives, in RecordColumns' order.
QString ReadColumnList();
int ReadColumnCount();
// Where column `name` stands among the read ones; -1 when it is not read.
int ReadColumnIndex(const char* name);
// The record of the row `query` stands on, from the read columns starting at `first`.
TRunRecord RecordFromRow(const QSqlQuery& query, int first = 0);
// Stores a record's written columns; a record already stored (same uuid) is left as it is, and
// the statement then gives no row.
QString InsertRunSql();
// The values of InsertRunSql, in its order.
QVariantList WrittenValues(const TRunRecord& record);

}  // namespace records
