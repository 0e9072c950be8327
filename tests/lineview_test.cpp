// The History window's Line tab: each station's row, coloured by what needs a look.
#include "lineview.h"
#include "resultsstore.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An upper bound in milliseconds, not a delay: the wait returns as soon as the signal arrives.
constexpr int WaitMs = 20000;

TEST(LineView, GreysOfflineAndMarksAlarmsWaitingRecordsAndLockUps)
{
    QTemporaryDir dir;
    const auto address = records::TDatabaseAddress::Parse(dir.filePath("results.sqlite"));
    {
        records::TResultsStore store(address);
        ASSERT_TRUE(store.Open());
        const struct {
            const char* name;
            QString state;
            const char* alarm;
            int waiting;
        } stations[] = {{"alarmed", records::StateIdle, "static bit 3 failed on 3 boards in a row", 2},
                        {"gone", records::StateTesting, "", 0},
                        {"stuck", records::StateLockUpWait, "", 0}};
        for (const auto& station : stations) {
            records::TStationState state;
            state.Name = station.name;
            state.Host = "pc";
            state.State = station.state;
            state.FixtureAlarm = station.alarm;
            state.WaitingRecords = station.waiting;
            state.HeartbeatSeconds = 60;
            ASSERT_TRUE(store.WriteStation(state)) << store.Error().toStdString();
        }
    }
    {
        // "gone" stopped writing long ago.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lineview");
        db.setDatabaseName(address.FilePath);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // WriteStation leaves the row in StateTesting, so only this old heartbeat can turn "gone"
        // offline; its HeartbeatSeconds is 60, like the others'.
        ASSERT_TRUE(query.exec("UPDATE station_state SET heartbeat_utc = '2026-01-01T00:00:00.000Z' WHERE name = 'gone'"));
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, hence the
    // block that ends just above.
    QSqlDatabase::removeDatabase("lineview");

    history::TLineView view(address);
    QSignalSpy shown(&view, &history::TLineView::Shown);
    view.show();
    // wait() counts only signals emitted after it starts, so Shown has to come from the event
    // loop, not from within show().
    ASSERT_TRUE(shown.wait(WaitMs));
    ASSERT_EQ(view.rowCount(), 3);
    constexpr int State = 1, Alarm = 8, Waiting = 9;
    EXPECT_EQ(view.item(0, 0)->text(), "alarmed");
    // An item with no colour set returns a default QBrush, so these checks ask only whether a cell
    // is coloured, not which colour it has.
    EXPECT_NE(view.item(0, Alarm)->background(), QBrush());
    EXPECT_NE(view.item(0, Waiting)->background(), QBrush());
    EXPECT_EQ(view.item(1, State)->text(), "offline");
    EXPECT_NE(view.item(1, 0)->foreground(), QBrush());
    EXPECT_EQ(view.item(2, State)->text(), "lock-up wait");
    EXPECT_NE(view.item(2, State)->background(), QBrush());
    // The counter-check: an alarm and 2 waiting records colour their own cells, while the idle
    // state beside them stays plain.
    EXPECT_EQ(view.item(0, State)->background(), QBrush());

    QSignalSpy chosen(&view, &history::TLineView::StationChosen);
    // Emitting the table's own signal stands in for a mouse double-click; row 2 must come back as
    // the name "stuck".
    emit view.cellDoubleClicked(2, 0);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "stuck");
}

}  // namespace
