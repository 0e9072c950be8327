#pragma once

// Reading the History window, whose queries answer on its worker thread.
#include "historywindow.h"
#include "refreshcontroller.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <future>

namespace testing_history {

// Long enough for a loaded CI machine.
constexpr int AnswerWaitMs = 20000;

// Waits until the window shows the latest refresh asked for.
inline bool Shown(const history::THistoryWindow& window)
{
    return QTest::qWaitFor([&] { return !window.Loading(); }, AnswerWaitMs);
}

// One of the window's widgets, by its object name; null when there is none of that type.
template <class TPart>
TPart* Part(const history::THistoryWindow& window, const char* name)
{
    return window.findChild<TPart*>(QLatin1String(name));
}

inline QTableView* RunsTable(const history::THistoryWindow& window) { return Part<QTableView>(window, "Runs"); }

inline int Rows(const history::THistoryWindow& window) { return RunsTable(window)->model()->rowCount(); }

// A cell as shown; "" while its page is being read.
inline QString Cell(const history::THistoryWindow& window, int row, int column)
{
    return RunsTable(window)->model()->index(row, column).data().toString();
}

// The status line under the window's views.
inline QString Status(const history::THistoryWindow& window) { return Part<QLabel>(window, "Status")->text(); }

// Sorts by a header click and waits for the store's answer.
inline bool SortBy(history::THistoryWindow& window, int column, Qt::SortOrder order)
{
    RunsTable(window)->sortByColumn(column, order);
    return Shown(window);
}

// Holds the window's reader on a task of its own until Release, as a long query would.
struct THeldWorker {
    std::promise<void> gate;
    std::promise<void> entered;
    explicit THeldWorker(history::THistoryWindow& window)
    {
        QMetaObject::invokeMethod(window.Controller().Worker(), [this, future = gate.get_future().share()] {
            entered.set_value();
            future.wait();
        });
        entered.get_future().wait();
    }
    void Release() { gate.set_value(); }
};

}  // namespace testing_history
