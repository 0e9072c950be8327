#pragma once

// Reading the History window, whose queries answer on its worker thread.
#include "historywindow.h"

#include <QAbstractItemModel>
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

inline int Rows(const history::THistoryWindow& window) { return window.Runs->model()->rowCount(); }

// A cell as shown; "" while its page is being read.
inline QString Cell(const history::THistoryWindow& window, int row, int column)
{
    return window.Runs->model()->index(row, column).data().toString();
}

// Sorts by a header click and waits for the store's answer.
inline bool SortBy(history::THistoryWindow& window, int column, Qt::SortOrder order)
{
    window.Runs->sortByColumn(column, order);
    return Shown(window);
}

// Holds the window's reader on a task of its own until Release, as a long query would.
struct THeldWorker {
    std::promise<void> gate;
    std::promise<void> entered;
    explicit THeldWorker(history::THistoryWindow& window)
    {
        QMetaObject::invokeMethod(window.Worker(), [this, future = gate.get_future().share()] {
            entered.set_value();
            future.wait();
        });
        entered.get_future().wait();
    }
    void Release() { gate.set_value(); }
};

}  // namespace testing_history
