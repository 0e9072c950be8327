#pragma once

#include <QByteArray>

namespace records {

// Raw data as stations stored it before xz (see xzdata.h): gzip (RFC 1952), which gzip, zcat and
// any zlib reader open as it stands.
QByteArray GzipCompress(const QByteArray& data);

// The most a run's raw data unpacks to; more is damage, or a bomb.
constexpr qsizetype RawDataTextLimit = 256 * 1024 * 1024;

// The stored bytes as text again: xz, gzip, or the length-prefixed zlib of qCompress that
// stations stored before. False when `stored` is none of them or is damaged.
bool RawDataText(const QByteArray& stored, QByteArray& text);

// True for qCompress's form: a 4-byte big-endian length, then a zlib stream (0x78 ...).
bool IsQtCompressed(const QByteArray& stored);

// `stored` in gzip form; data in any other form is left as it is.
QByteArray AsGzip(const QByteArray& stored);

}  // namespace records
