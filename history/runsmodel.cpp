/*
 * Serves a table of runs from the pages held in memory and asks for the others as a view reaches
 * them. When data() finds no run for a row it emits PageWanted for that page and leaves the cell
 * blank; AddPage later stores the answer and has those rows painted again. Reset starts a new
 * generation, and a page read for another one is dropped.
 */
#include "runsmodel.h"

#include "historyreport.h"

#include <QColor>

#include <algorithm>
#include <limits>

namespace history {

namespace {

const QColor PassColour(0, 128, 0);
const QColor FailColour(Qt::red);
const QColor WarningColour(192, 112, 0);
const QColor UntestedColour(Qt::gray);  // aborted, or an error of the fixture

}  // namespace

// Header and Cells must keep the same column order: data() picks a cell by its column number, and
// the printed report sets Cells under Header.
QStringList TRunsModel::Header()
{
    return {"ID", "Started (UTC)", "Serial", "Attempt", "Boards (ref / test)", "Kind",
            "Clock (MHz)", "Verdict", "First failure", "Station"};
}

QStringList TRunsModel::Cells(const records::TRunRecord& run)
{
    return {QString::number(run.Id),
            run.Started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            run.Serial,
            run.Attempt > 0 ? QString::number(run.Attempt) : QString(),
            BoardsText(run),
            KindText(run),
            QString::number(run.ClockMHz),
            run.VerdictText(),
            run.FirstFailure(),
            run.Station};
}

void TRunsModel::Reset(qint64 generation, qint64 count, const QMap<int, QList<records::TRunRecord>>& pages)
{
    beginResetModel();
    generation_ = generation;
    // A view counts its rows in int.
    rows_ = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    pages_ = pages;
    // AddPage refuses answers to the old requests, so their pages must be free to be asked for
    // again.
    asked_.clear();
    endResetModel();
}

void TRunsModel::AddPage(qint64 generation, int page, const QList<records::TRunRecord>& runs)
{
    if (generation != generation_)
        return;
    // No longer pending: should the page be dropped later, data() can ask for it anew.
    asked_.remove(page);
    pages_.insert(page, runs);
    while (pages_.size() > KeptPages) {
        // The page furthest from the one that came is the least likely to be looked at again.
        int furthest = -1;
        for (int held : pages_.keys())
            if (held != pinned_ && held != page && (furthest < 0 || std::abs(held - page) > std::abs(furthest - page)))
                furthest = held;
        // Only the pinned page and the new one are left, and neither may go.
        if (furthest < 0)
            break;
        pages_.remove(furthest);
    }
    int first = page * PageRows;
    // The last page may be short: were PageRows 100, page 2 of 250 rows would repaint rows 200 to
    // 249.
    int last = std::min(rows_, first + PageRows) - 1;
    if (last >= first)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// The pointer leads into the held pages, so use it before the next Reset or AddPage. Null also
// means a row whose page is not held.
const records::TRunRecord* TRunsModel::Run(int row) const
{
    if (row < 0 || row >= rows_)
        return nullptr;
    auto page = pages_.constFind(row / PageRows);
    if (page == pages_.constEnd() || row % PageRows >= page->size())
        return nullptr;
    return &(*page)[row % PageRows];
}

// Searches the held pages only: -1 does not mean that the store lacks the run.
int TRunsModel::RowOfRun(qint64 id) const
{
    for (auto page = pages_.constBegin(); page != pages_.constEnd(); ++page)
        for (int at = 0; at < page->size(); ++at)
            if ((*page)[at].Id == id && page.key() * PageRows + at < rows_)
                return page.key() * PageRows + at;
    return -1;
}

int TRunsModel::HeldRows() const
{
    int held = 0;
    for (const QList<records::TRunRecord>& page : pages_)
        held += int(page.size());
    return held;
}

int TRunsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TRunsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TRunsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const records::TRunRecord* run = Run(index.row());
    if (!run) {
        int page = index.row() / PageRows;
        // A view asks for many cells and roles of a page; asked_ makes that one request.
        if (role == Qt::DisplayRole && !asked_.contains(page)) {
            asked_.insert(page);
            emit const_cast<TRunsModel*>(this)->PageWanted(generation_, page);
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ccId: return run->Id;
        case ccClock: return run->ClockMHz;
        case ccAttempt: return run->Attempt > 0 ? QVariant(run->Attempt) : QVariant(QString());
        default: return Cells(*run).value(index.column());
        }
    case Qt::ForegroundRole:
        // The first match wins: a passed run with a FIFO warning gets the warning's colour, not
        // green.
        if (index.column() == ccVerdict)
            return !run->Tested()     ? UntestedColour
                   : run->FifoWarning() ? WarningColour
                   : run->Passed        ? PassColour
                                        : FailColour;
        return {};
    case Qt::ToolTipRole:
        if (index.column() == ccVerdict && !run->FixtureAlarm.isEmpty())
            return run->FixtureAlarm;
        return {};
    case Qt::UserRole:
        return run->Id;
    default:
        return {};
    }
}

QVariant TRunsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Header().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Moves no row here; the new order arrives with a later Reset.
void TRunsModel::sort(int column, Qt::SortOrder order) { emit SortWanted(column, order); }

}  // namespace history
