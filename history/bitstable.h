#pragma once

#include "boardqueries.h"

#include <QTableWidget>

namespace history {

// Each bit that failed, on how many boards and in how many runs without a serial.
class TBitsTable : public QTableWidget {
    Q_OBJECT
public:
    TBitsTable();

    // Static bits first, then stream bits, each in bit order, as the store gives them.
    void Show(const QList<records::TBitCount>& bits);
};

}  // namespace history
