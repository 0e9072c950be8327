#pragma once

#include <QByteArray>

namespace records {

// A run's raw data is stored xz-compressed: a fast test's frame dumps take a seventh of what gzip
// makes of them, and `xz -d` (or any liblzma reader) opens the column as it stands.
QByteArray XzCompress(const QByteArray& data);

// True for the xz container's magic bytes.
bool IsXz(const QByteArray& stored);

// The whole stream unpacked; false when it is damaged, incomplete or would unpack to more than
// `limit` bytes.
bool XzDecompress(const QByteArray& packed, qsizetype limit, QByteArray& text);

}  // namespace records
