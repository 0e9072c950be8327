/*
 * Opens the store on the first read, keeps it for later ones until Close, and answers each read
 * with rows or an error.
 */
#include "linereader.h"

namespace history {

TLineReader::TLineReader(records::TDatabaseAddress address) : address_(std::move(address)) {}

TLineReader::~TLineReader() = default;

void TLineReader::Read()
{
    if (!store_)
        store_ = std::make_unique<records::TResultsStore>(address_);
    QList<records::TStationRow> rows;
    const bool read = store_->Stations(rows);
    // Cleared before the signal, so a receiver can ask again at once.
    busy_ = false;
    emit Answered(rows, read ? QString() : store_->Error());
}

void TLineReader::Close() { store_.reset(); }

}  // namespace history
