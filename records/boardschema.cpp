#include "boardschema.h"

namespace records {

QStringList BoardSchemaStatements()
{
    return {
        QStringLiteral("ALTER TABLE runs ADD COLUMN serial TEXT NOT NULL DEFAULT ''"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN attempt INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN static_bits BIGINT NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN stream_bits INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN fixture_alarm TEXT"),
        // A board's runs in order, and its first and latest full run, without reading a run's row.
        QStringLiteral("CREATE INDEX runs_serial ON runs (serial, started_utc, id, kind, verdict)"),
        // The yield of a period from the index alone: the rows hold the large logs.
        QStringLiteral("CREATE INDEX runs_day ON runs (started_utc, kind, verdict, serial, fifo, first_failure)"),
        // A station's latest runs, for the fixture alarm.
        QStringLiteral("CREATE INDEX runs_host ON runs (host, started_utc)"),
        // Failures (and their bits) and FIFO warnings are a small part of all runs.
        QStringLiteral("CREATE INDEX runs_failed ON runs (started_utc) WHERE verdict = 'FAIL'"),
        QStringLiteral("CREATE INDEX runs_warned ON runs (started_utc) WHERE verdict = 'PASS' AND fifo = 'mismatch'"),
    };
}

}  // namespace records
