// The store's SQL as it is built, without any database: the column table, the history's queries,
// the schema steps of each database kind.
#include "databasekind.h"
#include "historysql.h"
#include "postgreskind.h"
#include "recordcolumns.h"
#include "schemasteps.h"
#include "sqlitekind.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using records::THistoryFilter;
using records::TRunOrder;

// A column with neither a Value nor a Take would be dead weight in the table, and a repeated name
// would make the lookup by name ambiguous.
TEST(StoreSql, EveryColumnIsWrittenOrReadAndNamedOnce)
{
    QSet<QString> names;
    for (const records::TRecordColumn& column : records::RecordColumns) {
        SCOPED_TRACE(column.Name);
        EXPECT_TRUE(column.Value || column.Take);
        EXPECT_FALSE(names.contains(QLatin1String(column.Name)));
        names.insert(QLatin1String(column.Name));
    }
    // The id is the database's, never written; the first failure is derived from the sections.
    EXPECT_EQ(records::ReadColumnList().split(", ").size(), records::ReadColumnCount());
    EXPECT_EQ(records::ReadColumnIndex("id"), 0);
    // A name that is not read gives -1, so first_failure is written to the table but never read
    // back through this list.
    EXPECT_EQ(records::ReadColumnIndex("first_failure"), -1);
}

// Takes the column names out of the SQL text itself and pairs them with the values by position, so
// a value bound in the wrong place is noticed.
TEST(StoreSql, TheInsertBindsOneValuePerWrittenColumnInItsOrder)
{
    records::TRunRecord record;
    record.Uuid = "u-1";
    record.SingleTest = -1;
    record.Serial = QString();  // no serial: stored as "", never NULL
    record.Sections = {{"Basic Config", false}, {"Test 2", true}};
    const QString sql = records::InsertRunSql();
    const QVariantList values = records::WrittenValues(record);
    EXPECT_EQ(sql.count('?'), values.size());
    EXPECT_FALSE(sql.contains(QStringLiteral("(id,")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral("ON CONFLICT (run_uuid) DO NOTHING RETURNING id")));

    // The text between the first opening bracket and the closing one after it is the column list.
    // The bracket of VALUES comes later and is not reached.
    const QStringList columns = sql.section('(', 1, 1).section(')', 0, 0).split(QStringLiteral(", "));
    ASSERT_EQ(columns.size(), values.size());
    // Looks a value up by its column's name. The name has to be in the list, because an unknown
    // one gives the index -1.
    auto valueOf = [&](const char* name) { return values[columns.indexOf(QLatin1String(name))]; };
    // The -1 set above means that no single test was chosen, and it is stored as NULL.
    EXPECT_TRUE(valueOf("single_test").isNull());
    EXPECT_FALSE(valueOf("serial").isNull());
    EXPECT_EQ(valueOf("serial").toString(), "");
    // The first section passed, so the name comes from the second one, whose flag is true.
    EXPECT_EQ(valueOf("first_failure").toString(), "Test 2");
    EXPECT_TRUE(valueOf("fixture_alarm").isNull());
    EXPECT_EQ(valueOf("run_uuid").toString(), "u-1");
}

// One case: the filter, the SQL expected from it and the number of bound values. In Sql, %1 stands
// for the list of columns read.
struct THistoryRow {
    const char* Name;
    THistoryFilter Filter;
    const char* Sql;  // "" when the page lies beyond the set
    int Values;
};

// CTest names the case by its row, not by a dump of its bytes.
void PrintTo(const THistoryRow& row, std::ostream* out)
{
    *out << row.Name;
}

// Written out by hand, so a column added, dropped or moved in the table makes these tests fail
// until this list follows.
const char* const Columns = "id, started_utc, ended_utc, host, station, program_version, kind, single_test, clock_mhz,"
                            " ref_slot, ref_pid, test_slot, test_pid, verdict, fifo, fifo_measured_bytes,"
                            " fifo_expected_bytes, serial, attempt, static_bits, stream_bits, fixture_alarm, run_uuid, outcome,"
                            " error_cause";

// Starts from a default filter and applies the change, so a row shows only what differs from it. A
// plain function pointer is enough as the lambdas capture nothing.
THistoryFilter Filter(void (*change)(THistoryFilter&))
{
    THistoryFilter filter;
    change(filter);
    return filter;
}

class HistorySqlTest : public testing::TestWithParam<THistoryRow> {};

TEST_P(HistorySqlTest, IsBuiltFromTheFilterAlone)
{
    QVariantList values;
    const QString sql = records::HistorySql(GetParam().Filter, values);
    // arg() replaces every %1 at once, which fills in both column lists of a nested query.
    EXPECT_EQ(sql, QString::fromLatin1(GetParam().Sql).arg(QLatin1String(Columns)));
    EXPECT_EQ(values.size(), GetParam().Values);
    EXPECT_EQ(sql.count('?'), values.size());
}

INSTANTIATE_TEST_SUITE_P(
    StoreSql, HistorySqlTest,
    testing::Values(
        THistoryRow{"every_run", {}, "SELECT %1 FROM runs ORDER BY started_utc DESC, id DESC", 0},
        THistoryRow{"latest_failures_of_a_board", Filter([](THistoryFilter& f) {
                        // The serial, the limit and the offset are bound, which makes 3. The
                        // verdict is fixed text in the SQL and needs no value.
                        f.Last = 10;
                        f.FailuresOnly = true;
                        f.Serial = "S1";
                    }),
                    "SELECT %1 FROM runs WHERE verdict = 'FAIL' AND serial = ? ORDER BY started_utc DESC, id DESC"
                    " LIMIT ? OFFSET ?",
                    3},
        THistoryRow{"page_beyond_the_latest", Filter([](THistoryFilter& f) {
                        // Only the latest 10 runs are asked for and the page starts after those
                        // 10. Nothing can be left, so no query is built.
                        f.Last = 10;
                        f.Offset = 10;
                    }),
                    "", 0},
        THistoryRow{"latest_sorted_by_serial", Filter([](THistoryFilter& f) {
                        // The inner query picks the 5 latest runs and the outer one sorts them.
                        // Sorting first would pick the 5 highest serials instead. The inner list
                        // carries first_failure so that the outer order could use it.
                        f.Last = 5;
                        f.Order = TRunOrder::Serial;
                        f.Descending = true;
                    }),
                    "SELECT %1 FROM (SELECT %1, first_failure FROM runs ORDER BY started_utc DESC, id DESC LIMIT ?)"
                    " AS picked ORDER BY serial DESC, started_utc DESC, id DESC",
                    1},
        THistoryRow{"sorted_by_first_failure_keeps_nulls_first", Filter([](THistoryFilter& f) {
                        // SQLite sorts NULL before other values and PostgreSQL after them, so the
                        // place of runs without a failure is stated outright.
                        f.Order = TRunOrder::FirstFailure;
                    }),
                    "SELECT %1 FROM runs ORDER BY first_failure NULLS FIRST, started_utc, id", 0}),
    [](const testing::TestParamInfo<THistoryRow>& info) { return std::string(info.param.Name); });

TEST(StoreSql, APageStartsAfterTheRunThatEndedTheOneBefore)
{
    THistoryFilter filter;
    filter.OldestFirst = true;
    QVariantList values;
    // An empty start time asks for the first page: there is no condition and nothing to bind.
    EXPECT_EQ(records::PageSql(filter, QString(), 0, 500, values),
              QString("SELECT %1 FROM runs ORDER BY started_utc, id LIMIT 500").arg(QLatin1String(Columns)));
    EXPECT_TRUE(values.isEmpty());
    filter.WarningsOnly = true;
    // After run 7 at 10:00, a run 8 of the same moment still comes, and so does a later run with a
    // smaller id. Run 7 itself does not, so pages neither repeat nor skip runs that share a start
    // time.
    EXPECT_EQ(records::PageSql(filter, "2026-12-01T10:00:00.000Z", 7, 500, values),
              QString("SELECT %1 FROM runs WHERE verdict = 'PASS' AND fifo = 'mismatch' AND started_utc >= ? AND"
                      " (started_utc > ? OR id > ?) ORDER BY started_utc, id LIMIT 500")
                  .arg(QLatin1String(Columns)));
    EXPECT_EQ(values, (QVariantList{"2026-12-01T10:00:00.000Z", "2026-12-01T10:00:00.000Z", 7}));
}

// Each kind's statements for every step: its own types, no other kind's, and a version for each.
TEST(StoreSql, EachKindGetsItsOwnStatementsForEveryStep)
{
    const records::TSqliteKind sqlite;
    const records::TPostgresKind postgres;
    int version = 0;
    for (const records::TSchemaStep& step : records::SchemaSteps()) {
        SCOPED_TRACE(step.Version);
        // Versions have to count 1, 2, 3 without a gap or a repeat.
        EXPECT_EQ(step.Version, ++version);
        const QString lite = step.Statements(sqlite).join('\n');
        const QString server = step.Statements(postgres).join('\n');
        EXPECT_FALSE(lite.contains("BYTEA") || lite.contains("BIGSERIAL"));
        EXPECT_FALSE(server.contains("WITHOUT ROWID") || server.contains("AUTOINCREMENT") ||
                     server.contains(" BLOB"));
        // The SQLite statements must not set the version through the schema_version table.
        EXPECT_FALSE(lite.contains("schema_version SET"));
    }
    // The last step has to reach the version the program calls its latest, so a new step and that
    // constant change together.
    EXPECT_EQ(version, records::LatestSchemaVersion);
    EXPECT_TRUE(records::SchemaSteps()[0].Statements(postgres).join(' ').contains("BIGSERIAL PRIMARY KEY"));
    EXPECT_TRUE(records::SchemaSteps()[0].Statements(sqlite).join(' ').contains("INTEGER PRIMARY KEY AUTOINCREMENT"));
}

}  // namespace
