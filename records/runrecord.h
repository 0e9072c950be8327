#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace records {

// How a run ended, as the store keeps it. Only a passed or failed run tested the board: an aborted
// one was stopped by the operator or a signal, an error one could not be completed for a reason
// that is not the board under test (a fault of the fixture, the library or the store).
inline const QString OutcomePass = QStringLiteral("pass");
inline const QString OutcomeFail = QStringLiteral("fail");
inline const QString OutcomeAborted = QStringLiteral("aborted");
inline const QString OutcomeError = QStringLiteral("error");
inline bool IsOutcome(const QString& text)
{
    return text == OutcomePass || text == OutcomeFail || text == OutcomeAborted || text == OutcomeError;
}
// The section that ended a run interrupted before runs had an outcome.
inline const QString InterruptedSection = QStringLiteral("Interrupted");

// One section's outcome, in the order the sections ended.
struct TSectionRecord {
    QString Name;
    bool Failed = false;
};

// Everything kept of one run.
struct TRunRecord {
    qint64 Id = 0;  // given by the store; 0 until saved
    // Made when the run starts; the store keeps each identity once, so storing a record again
    // changes nothing.
    QString Uuid;
    QDateTime Started;  // UTC
    QDateTime Ended;    // UTC
    QString Host;
    // The station's name (a setting, the host name by default): the unit the fixture alarm counts
    // in, so that two stations on one host never mix their boards. Older records have their host's.
    QString Station;
    QString ProgramVersion;
    QString Kind;  // "full", "old-board" or "single"
    int SingleTest = -1;  // the fast test of a single-test run, else -1
    int ClockMHz = 0;
    int RefSlot = -1;
    int RefPid = 0;
    int TestSlot = -1;
    int TestPid = 0;
    bool Passed = false;
    // One of the Outcome* texts; "" for a record made without one, which storing infers from
    // what the record holds.
    QString Outcome;
    QString ErrorCause;  // an error run's fault of the fixture, "" for every other run
    QList<TSectionRecord> Sections;
    QString Fifo;  // "match", "mismatch" or "not run"
    double FifoMeasuredBytes = 0.0;
    int FifoExpectedBytes = 0;
    QString Log;
    QByteArray RawData;  // the raw-data text, xz-compressed (older runs: gzip); failing runs only
    QString Serial;  // the board's serial number; "" when the run had none
    // The serial's how-manieth full or old-board run, counted when it is saved; 0 for a run
    // without a serial and for a single test.
    int Attempt = 0;
    quint32 StaticBits = 0;  // static lines that failed in the slow passes
    quint16 StreamBits = 0;  // stream bits that failed in the fast tests
    QString FixtureAlarm;  // the warning that the fixture, not the board, is failing; "" when none

    // The first section that failed, or "" when none did.
    QString FirstFailure() const
    {
        for (const TSectionRecord& section : Sections)
            if (section.Failed)
                return section.Name;
        return {};
    }
    QString Verdict() const { return Passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"); }
    // Passed, but the board's FIFO is not the size its product ID promises.
    bool FifoWarning() const { return Passed && Fifo == QStringLiteral("mismatch"); }
    // The verdict as people read it: "PASS", "PASS, FIFO warning" or "FAIL", and for a run that
    // said nothing of the board why: "FAIL, aborted" or "FAIL, error".
    QString VerdictText() const
    {
        if (FifoWarning())
            return QStringLiteral("PASS, FIFO warning");
        if (!Tested())
            return Verdict() + QStringLiteral(", ") + Outcome;
        return Verdict();
    }
    bool IsSingle() const { return Kind == QStringLiteral("single"); }
    // A full or old-board run that tested the board: an attempt of the board, counted in its yield.
    bool BoardRun() const { return !IsSingle() && Tested(); }
    // The run tested the board: it passed or failed, and counts as an attempt of the board.
    bool Tested() const { return Outcome.isEmpty() || Outcome == OutcomePass || Outcome == OutcomeFail; }
    // The outcome a record from before outcomes were kept had, from what it holds.
    QString InferredOutcome() const
    {
        if (!Sections.isEmpty() && Sections.back().Name == InterruptedSection)
            return OutcomeAborted;
        return Passed ? OutcomePass : OutcomeFail;
    }
};

}  // namespace records
