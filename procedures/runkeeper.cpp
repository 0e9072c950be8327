/*
 * Builds the record of a run from its summary and from what the keeper gathered meanwhile.
 * RunStarting sets the start time, serial and a fresh UUID and drops old raw data, AddRawData
 * appends, and RunEnded joins it all, hands the record to the recorder and keeps a copy.
 * RunStarting must come before each RunEnded, or two records would share a UUID and start time.
 */
#include "runkeeper.h"

#include "databasesetting.h"
#include "xzdata.h"

#include <QSysInfo>
#include <QUuid>

#ifndef STATION_VERSION
// Used when the build defines no version.
#define STATION_VERSION "unknown"
#endif

namespace procedures {

namespace {

// The raw-data pane writes "\r\n" between lines.
QString PlainText(const std::string& text)
{
    // Latin-1 maps each byte to one character, so no byte value can fail to convert.
    return QString::fromLatin1(text.data(), qsizetype(text.size())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

records::TRunRecord RecordOfSummary(const procedures::TRunSummary& summary)
{
    records::TRunRecord record;
    record.Host = QSysInfo::machineHostName();
    // The default; RunEnded replaces it when a station name is set.
    record.Station = record.Host;
    record.ProgramVersion = QStringLiteral(STATION_VERSION);
    // A single test on an old board is recorded as single.
    record.Kind = summary.SingleTest ? QStringLiteral("single")
                  : summary.OldBoard ? QStringLiteral("old-board")
                                     : QStringLiteral("full");
    record.SingleTest = summary.SingleTest ? summary.SingleTestNumber : -1;
    record.ClockMHz = summary.ClockMHz;
    record.RefSlot = summary.RefIndex;
    record.TestSlot = summary.TestIndex;
    record.RefPid = summary.RefPid;
    record.TestPid = summary.TestPid;
    // Taken from Failed, not from Outcome; RunEnded goes by it when it decides whether to keep the
    // raw data.
    record.Passed = !summary.Failed;
    switch (summary.Outcome) {
    case ocPass:
        record.Outcome = records::OutcomePass;
        break;
    case ocFail:
        record.Outcome = records::OutcomeFail;
        break;
    case ocAborted:
        record.Outcome = records::OutcomeAborted;
        break;
    case ocError:
        record.Outcome = records::OutcomeError;
        break;
    }
    record.ErrorCause = QString::fromStdString(summary.ErrorCause);
    for (const procedures::TRunSummary::TSection& section : summary.Sections)
        record.Sections.append({QString::fromStdString(section.Name), section.Failed});
    // The order matters: a check that could not measure is recorded as such whatever the other two
    // flags say.
    record.Fifo = summary.FifoNotMeasured ? QStringLiteral("not measured")
                  : !summary.FifoChecked  ? QStringLiteral("not run")
                  : summary.FifoMatch  ? QStringLiteral("match")
                                       : QStringLiteral("mismatch");
    record.FifoMeasuredBytes = summary.FifoMeasuredBytes;
    record.FifoExpectedBytes = summary.FifoExpectedBytes;
    record.StaticBits = summary.StaticBits;
    record.StreamBits = summary.StreamBits;
    return record;
}

TRunKeeper::TRunKeeper(const records::TDatabaseAddress& address) : recorder_(address, records::DataFolder()) {}

void TRunKeeper::RunStarting(const QString& serial)
{
    started_ = QDateTime::currentDateTimeUtc();
    serial_ = serial;
    uuid_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rawData_.clear();
}

void TRunKeeper::AddRawData(const std::string& text) { rawData_ += text; }

QString TRunKeeper::RunEnded(const procedures::TRunSummary& summary, const QStringList& log)
{
    records::TRunRecord record = RecordOfSummary(summary);
    record.Uuid = uuid_;
    record.Started = started_;
    record.Ended = QDateTime::currentDateTimeUtc();
    record.Log = log.join('\n');
    record.Serial = serial_;
    if (!stationName_.isEmpty())
        record.Station = stationName_;
    // The raw data of a passing run says nothing new; a failing run's may show why.
    if (!record.Passed && !rawData_.empty())
        record.RawData = records::XzCompress(PlainText(rawData_).toUtf8());
    rawData_.clear();
    // last_ changes only after the recorder returns, because the live reporter recounts the
    // fallback files as soon as it sees a new UUID there.
    QString note = recorder_.Record(record);
    last_ = record;
    return note;
}

}  // namespace procedures
