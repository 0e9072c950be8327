/*
 * Turns a run record into a JSON object and back. Times travel as UTC text, and some fields are
 * left out when unset, so the reader supplies matching defaults. Reading tolerates many missing
 * fields but refuses an object without valid times and a PASS or FAIL verdict, or one whose
 * outcome is not recognised. A record without a uuid gets one computed from its content.
 */
#include "recordjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace records {

namespace {

// Records written before runs had an identity get one from their own content, so that moving
// the same old line in twice stores it once.
const QUuid ContentNamespace = QUuid::fromString(QStringLiteral("6f1c2a7e-3b1d-4c55-9a0e-8d2b6c4e1f30"));

// A version 5 UUID depends only on its namespace and input, so equal content gives an equal id.
// The row id and destination are dropped because they can differ between copies of one run; the
// object is taken by value, so the caller's keeps them. Changing the namespace or the
// serialisation would give old lines new ids, and they could then be stored twice.
QString ContentUuid(QJsonObject object)
{
    object.remove(QStringLiteral("id"));
    object.remove(QStringLiteral("destination"));
    return QUuid::createUuidV5(ContentNamespace, QJsonDocument(object).toJson(QJsonDocument::Compact))
        .toString(QUuid::WithoutBraces);
}

}  // namespace

QString UtcText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// Text that does not parse gives an invalid time, which RecordFromJson checks for; text with no
// offset is read as local time.
QDateTime FromUtcText(const QString& text) { return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC(); }

QJsonObject RecordToJson(const TRunRecord& record, bool withLog)
{
    QJsonArray sections;
    for (const TSectionRecord& section : record.Sections)
        sections.append(QJsonObject{{"name", section.Name}, {"verdict", section.Failed ? "FAIL" : "PASS"}});
    QJsonObject object{
        {"started", UtcText(record.Started)},
        {"ended", UtcText(record.Ended)},
        {"host", record.Host},
        {"station", record.Station},
        {"version", record.ProgramVersion},
        {"kind", record.Kind},
        {"clock_mhz", record.ClockMHz},
        {"ref_slot", record.RefSlot},
        {"ref_pid", record.RefPid},
        {"test_slot", record.TestSlot},
        {"test_pid", record.TestPid},
        {"verdict", record.Verdict()},
        {"outcome", record.Outcome},
        {"error_cause", record.ErrorCause},
        {"fifo_warning", record.FifoWarning()},
        {"serial", record.Serial},
        {"attempt", record.Attempt},
        {"static_bits", qint64(record.StaticBits)},
        {"stream_bits", int(record.StreamBits)},
        {"first_failure", record.FirstFailure()},
        {"sections", sections},
        {"fifo", record.Fifo},
        {"fifo_measured_bytes", record.FifoMeasuredBytes},
        {"fifo_expected_bytes", record.FifoExpectedBytes},
    };
    // Unset fields are omitted from here on, so a reader sees a missing key, not a 0 or -1.
    if (record.Id != 0)
        object.insert("id", record.Id);
    if (!record.Uuid.isEmpty())
        object.insert("uuid", record.Uuid);
    if (record.SingleTest >= 0)
        object.insert("single_test", record.SingleTest);
    if (!record.FixtureAlarm.isEmpty())
        object.insert("fixture_alarm", record.FixtureAlarm);
    // Raw bytes go as base64, since a JSON string cannot hold arbitrary bytes.
    if (withLog) {
        object.insert("log", record.Log);
        if (!record.RawData.isEmpty())
            object.insert("raw_data", QString::fromLatin1(record.RawData.toBase64()));
    }
    return object;
}

// On false the record may already be partly overwritten, so the caller must not use it.
bool RecordFromJson(const QJsonObject& object, TRunRecord& record)
{
    const QString verdict = object.value("verdict").toString();
    record.Started = FromUtcText(object.value("started").toString());
    record.Ended = FromUtcText(object.value("ended").toString());
    if (!record.Started.isValid() || !record.Ended.isValid() || (verdict != "PASS" && verdict != "FAIL"))
        return false;
    record.Id = 0;
    record.Uuid = object.value("uuid").toString();
    if (record.Uuid.isEmpty())
        record.Uuid = ContentUuid(object);
    record.Host = object.value("host").toString();
    // The host stands in only when the key is missing or not a string; an empty station stays
    // empty.
    record.Station = object.value("station").toString(record.Host);
    record.ProgramVersion = object.value("version").toString();
    record.Kind = object.value("kind").toString();
    record.SingleTest = object.value("single_test").toInt(-1);
    record.ClockMHz = object.value("clock_mhz").toInt();
    record.RefSlot = object.value("ref_slot").toInt(-1);
    record.RefPid = object.value("ref_pid").toInt();
    record.TestSlot = object.value("test_slot").toInt(-1);
    record.TestPid = object.value("test_pid").toInt();
    record.Passed = verdict == "PASS";
    // Cleared because the caller may pass a record that already has sections.
    record.Sections.clear();
    for (const QJsonValue& value : object.value("sections").toArray()) {
        QJsonObject section = value.toObject();
        record.Sections.append({section.value("name").toString(), section.value("verdict").toString() == "FAIL"});
    }
    record.Fifo = object.value("fifo").toString();
    record.FifoMeasuredBytes = object.value("fifo_measured_bytes").toDouble();
    record.FifoExpectedBytes = object.value("fifo_expected_bytes").toInt();
    record.Log = object.value("log").toString();
    record.RawData = QByteArray::fromBase64(object.value("raw_data").toString().toLatin1());
    // The attempt is counted again when the record reaches the database.
    record.Serial = object.value("serial").toString();
    record.Attempt = 0;
    // Read as 64 bits: with bit 31 set the value is 2147483648 or more, which toInt would turn
    // into 0.
    record.StaticBits = quint32(object.value("static_bits").toInteger());
    record.StreamBits = quint16(object.value("stream_bits").toInt());
    record.FixtureAlarm = object.value("fixture_alarm").toString();
    // Kept before runs had an outcome: what it holds tells.
    const QString outcome = object.value("outcome").toString();
    record.Outcome = outcome.isEmpty() ? record.InferredOutcome() : outcome;
    record.ErrorCause = object.value("error_cause").toString();
    return IsOutcome(record.Outcome);
}

}  // namespace records
