// Not a test: one process of the shared fallback file tests, so that several can append to and
// move in one file at once, and be killed anywhere.
//   fallbackworker append FILE DESTINATION COUNT PREFIX   appends COUNT records, uuids made from PREFIX-0...
//   fallbackworker movein FILE DATABASE ROUNDS            moves the file in ROUNDS times
#include "databaseaddress.h"
#include "fallbackfile.h"
#include "resultsstore.h"

#include <QCoreApplication>
#include <QThread>

#include <QUuid>

#include <cstdio>

namespace {

const QUuid WorkerNamespace = QUuid::fromString(QStringLiteral("0b6c7a8e-51f2-4d1e-9c3a-2f6e8d4b7a10"));

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 6 && arguments.size() != 5)
        return 2;
    const QString mode = arguments[1];
    if (mode == "append" && arguments.size() == 6) {
        records::TFallbackFile file(arguments[2]);
        for (int i = 0; i < arguments[4].toInt(); ++i) {
            records::TRunRecord record;
            // A real uuid, the same for the same PREFIX and number, as a waiting record must hold.
            record.Uuid = QUuid::createUuidV5(WorkerNamespace, arguments[5] + '-' + QString::number(i))
                              .toString(QUuid::WithoutBraces);
            record.Started = QDateTime::currentDateTimeUtc();
            record.Ended = record.Started;
            record.Host = "worker";
            record.Kind = "full";
            record.Passed = true;
            record.Sections = {{"Basic Config", false}, {"Fast DIO", false}};
            record.Fifo = "match";
            record.Log = "Overall: PASS";
            if (!file.Append(record, arguments[3]))
                return 1;
        }
        return 0;
    }
    if (mode == "movein" && arguments.size() == 5) {
        records::TDatabaseAddress address = records::TDatabaseAddress::Parse(arguments[3]);
        records::TResultsStore store(address);
        records::TFallbackFile file(arguments[2], address.Destination());
        for (int round = 0; round < arguments[4].toInt(); ++round) {
            QString notice;
            file.MoveIn(
                address.Destination(),
                [&](records::TRunRecord& record, QString&) { return store.SaveWaiting(record); }, notice);
            QThread::yieldCurrentThread();
        }
        return 0;
    }
    return 2;
}
