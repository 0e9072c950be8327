#pragma once

#include "runrecord.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

namespace history {

// The History window's runs as a table whose rows the store sends a page at a time: only the
// pages asked for are held, a few at most, so that any number of runs costs the same memory.
// The row count and the order are the store's; a header click asks the window to read again.
class TRunsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageRows = 200;
    static constexpr int KeptPages = 6;
    enum TColumn {
        ccId, ccStarted, ccSerial, ccAttempt, ccBoards, ccKind, ccClock, ccVerdict, ccFirstFailure, ccHost, ColumnCount
    };

    static QStringList Header();
    // A run's cells as the table shows them and the CSV export writes them.
    static QStringList Cells(const records::TRunRecord& run);

    using QAbstractTableModel::QAbstractTableModel;

    // Starts over with `count` rows and the pages read with them; pages of an older generation
    // that arrive later are dropped.
    void Reset(qint64 generation, qint64 count, const QMap<int, QList<records::TRunRecord>>& pages);
    void AddPage(qint64 generation, int page, const QList<records::TRunRecord>& runs);
    qint64 Generation() const { return generation_; }
    // The run in `row`, when its page is held; else null.
    const records::TRunRecord* Run(int row) const;
    // The row of run `id` among the rows held; -1 when none of them is.
    int RowOfRun(qint64 id) const;
    int HeldRows() const;
    QList<int> HeldPages() const { return pages_.keys(); }
    // A page that is never dropped: the selected run's.
    void Pin(int page) { pinned_ = page; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    // A page not held was looked at.
    void PageWanted(qint64 generation, int page);
    void SortWanted(int column, Qt::SortOrder order);

private:
    qint64 generation_ = 0;
    int rows_ = 0;
    QMap<int, QList<records::TRunRecord>> pages_;
    mutable QSet<int> asked_;
    int pinned_ = -1;
};

}  // namespace history
