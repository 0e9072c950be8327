/*
 * Fills a read-only table with one row per failed bit, in the order given. The column enum numbers
 * the cells, so its order must match the header labels.
 */
#include "bitstable.h"

#include <QHeaderView>

namespace history {

namespace {

enum TBitColumn { bcBit, bcBoards, bcUnserialised, BitColumnCount };

QTableWidgetItem* Item(const QVariant& value)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    // Leaving out ItemIsEditable keeps the cell read-only.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

TBitsTable::TBitsTable() : QTableWidget(0, BitColumnCount)
{
    setHorizontalHeaderLabels({"Bit", "Boards", "Runs without serial"});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

void TBitsTable::Show(const QList<records::TBitCount>& bits)
{
    // Shrinking drops surplus rows of an earlier list; setItem replaces the cells that remain.
    setRowCount(int(bits.size()));
    for (int row = 0; row < bits.size(); ++row) {
        setItem(row, bcBit, Item(records::BitName(bits[row].Stream, bits[row].Bit)));
        setItem(row, bcBoards, Item(bits[row].Boards));
        setItem(row, bcUnserialised, Item(bits[row].Unserialised));
    }
    resizeColumnsToContents();
}

}  // namespace history
