#pragma once

#include <QString>

namespace records {

constexpr int MaxSerialLength = 64;

// Reads a serial number as a scanner or a person typed it: blanks at both ends are dropped, and
// what is left must be 1 to MaxSerialLength printable characters. Returns false with one
// sentence in `why` (no capital, no full stop) when it is refused.
bool ReadSerial(const QString& text, QString& serial, QString& why);

}  // namespace records
