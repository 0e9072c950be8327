#pragma once

#include <QByteArray>

namespace records {

// Inflates a whole zlib or gzip stream (chosen by zlib's `windowBits`), with a preset dictionary
// where the stream asks for one. False when the stream is damaged or incomplete.
bool InflateAll(const QByteArray& packed, int windowBits, const QByteArray& dictionary, QByteArray& text);

}  // namespace records
