#pragma once

#include <QDateTime>
#include <QString>

namespace records {

// What a station is doing, as its row of live state says it.
inline const QString StateIdle = QStringLiteral("idle");
inline const QString StateTesting = QStringLiteral("testing");
inline const QString StateWaitingForBoards = QStringLiteral("waiting for boards");
inline const QString StateLockUpWait = QStringLiteral("lock-up wait");
inline const QString StateStopped = QStringLiteral("stopped");
// Shown, never written: a row whose heartbeat is OfflineHeartbeats intervals old.
inline const QString StateOffline = QStringLiteral("offline");

constexpr int DefaultHeartbeatSeconds = 5;
constexpr int OfflineHeartbeats = 3;

// One station's live state: what it writes.
struct TStationState {
    QString Name;
    QString Host;
    QString Version;
    QString State = StateIdle;
    QString Serial;  // of the board under test; "" when none
    QString Step;  // the status line's text; "" when no run is under way
    QDateTime Since;  // when State began (UTC)
    qint64 LastRunId = 0;  // 0: none saved yet
    QString LastVerdict;  // "PASS", "PASS, FIFO warning", "FAIL"; "" when none
    QString LastOutcome;  // pass, fail, aborted or error; "" when none
    QString FixtureAlarm;  // "" when none
    int WaitingRecords = 0;  // in the station's fallback file
    int HeartbeatSeconds = DefaultHeartbeatSeconds;

    bool SameAs(const TStationState& other) const
    {
        return Name == other.Name && Host == other.Host && Version == other.Version && State == other.State &&
               Serial == other.Serial && Step == other.Step && LastRunId == other.LastRunId &&
               LastVerdict == other.LastVerdict && LastOutcome == other.LastOutcome &&
               FixtureAlarm == other.FixtureAlarm && WaitingRecords == other.WaitingRecords &&
               HeartbeatSeconds == other.HeartbeatSeconds;
    }

    // The last run as the history shows its verdict: "PASS", "FAIL", and for a run that said
    // nothing of the board why, "FAIL, aborted"; "" before the first.
    QString LastText() const
    {
        if (LastOutcome.isEmpty() || LastOutcome == QLatin1String("pass") || LastOutcome == QLatin1String("fail"))
            return LastVerdict;
        return LastVerdict + QStringLiteral(", ") + LastOutcome;
    }
    // "12 PASS"; the id is left out for a run that waits in the fallback file.
    QString LastRunText() const
    {
        if (LastVerdict.isEmpty())
            return {};
        return LastRunId > 0 ? QStringLiteral("%1 %2").arg(LastRunId).arg(LastText()) : LastText();
    }
};

// A station's row as the line reads it, with today's figures (UTC day) from its runs.
struct TStationRow {
    TStationState Written;
    double HeartbeatAgeSeconds = 0.0;  // by the store's clock
    int RunsToday = 0;
    int FirstRunsToday = 0;  // boards' first full runs
    int FirstPassedToday = 0;

    bool Offline() const
    {
        return Written.State != StateStopped &&
               HeartbeatAgeSeconds > double(OfflineHeartbeats) * Written.HeartbeatSeconds;
    }
    // The state as shown: a station that stopped writing is offline, never a ghost "testing".
    QString State() const { return Offline() ? StateOffline : Written.State; }
    // First-pass yield today in percent, -1 when no board had its first run.
    double FirstPassYieldToday() const
    {
        return FirstRunsToday > 0 ? 100.0 * FirstPassedToday / FirstRunsToday : -1.0;
    }
};

}  // namespace records
