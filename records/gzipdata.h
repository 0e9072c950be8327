#pragma once

#include <QByteArray>

namespace records {

// A run's raw data is stored gzip-compressed (RFC 1952), so that gzip, zcat and any zlib reader
// open it as it stands.
QByteArray GzipCompress(const QByteArray& data);

// The stored bytes as text again: gzip, or the length-prefixed zlib of qCompress that stations
// stored before. False when `stored` is neither or is damaged.
bool RawDataText(const QByteArray& stored, QByteArray& text);

// True for qCompress's form: a 4-byte big-endian length, then a zlib stream (0x78 ...).
bool IsQtCompressed(const QByteArray& stored);

// `stored` in gzip form; data in any other form is left as it is.
QByteArray AsGzip(const QByteArray& stored);

}  // namespace records
