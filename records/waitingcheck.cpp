/*
 * Decides whether a waiting record may be stored, stopping at the first rule it breaks and leaving
 * that rule's reason in `why`. Required fields and the uuid are judged on the JSON object, the
 * rest on the record made from it. When all rules hold, `why` is left as it was.
 */
#include "waitingcheck.h"

#include "serialnumber.h"

#include <QUuid>

#include <algorithm>
#include <iterator>

namespace records {

namespace {

const char* const RequiredKeys[] = {"started", "ended", "host", "version", "kind", "verdict", "fifo", "clock_mhz",
                                    "ref_pid", "test_pid"};
const char* const RunKinds[] = {"full", "old-board", "single"};

bool PrintableWord(const QString& text)
{
    if (text.size() > MaxWaitingWordLength)
        return false;
    for (QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

}  // namespace

bool CheckWaitingRecord(const QJsonObject& object, const TRunRecord& record, QString& why)
{
    // A JSON null counts as missing, so a key that is present without a value is refused too.
    for (const char* key : RequiredKeys)
        if (!object.contains(QLatin1String(key)) || object.value(QLatin1String(key)).isNull()) {
            why = QStringLiteral("its %1 is missing").arg(QLatin1String(key));
            return false;
        }
    if (std::none_of(std::begin(RunKinds), std::end(RunKinds), [&](const char* kind) { return record.Kind == QLatin1String(kind); })) {
        why = QStringLiteral("its kind is not a run's");
        return false;
    }
    QString serial;
    QString serialWhy;
    // An empty serial passes, as a run may have none. Otherwise what ReadSerial gives back must
    // equal its input, so a serial it would alter is refused as well.
    if (!record.Serial.isEmpty() && (!ReadSerial(record.Serial, serial, serialWhy) || serial != record.Serial)) {
        why = QStringLiteral("its serial is not one a scanner could have read");
        return false;
    }
    // The uuid may be absent, but once the key is there a value that is not a string fails too:
    // toString() makes it empty, which parses to a null uuid.
    if (object.contains(QStringLiteral("uuid")) && QUuid::fromString(object.value(QStringLiteral("uuid")).toString()).isNull()) {
        why = QStringLiteral("its uuid is no uuid");
        return false;
    }
    if (record.Ended < record.Started) {
        why = QStringLiteral("it ended before it started");
        return false;
    }
    // The alarm is cut to 255 characters first, so its length alone does not refuse the record as
    // a long host name would.
    bool wordsPrintable = PrintableWord(record.Host) && PrintableWord(record.ProgramVersion) && PrintableWord(record.Fifo) &&
                          PrintableWord(record.FixtureAlarm.left(MaxWaitingWordLength));
    for (const TSectionRecord& section : record.Sections)
        wordsPrintable = wordsPrintable && PrintableWord(section.Name);
    if (!wordsPrintable) {
        why = QStringLiteral("a name in it holds control characters or is too long");
        return false;
    }
    if (record.Log.size() > MaxWaitingTextBytes || record.RawData.size() > MaxWaitingTextBytes) {
        why = QStringLiteral("its log or raw data is larger than any run's");
        return false;
    }
    return true;
}

}  // namespace records
