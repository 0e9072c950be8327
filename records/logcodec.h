#pragma once

#include <QByteArray>
#include <QString>

namespace records {

// A run's log as the store keeps it: a format byte, then the text. Format 1 is zlib (RFC 1950)
// with a preset dictionary of a passing run's text, so that a passing log costs only what differs
// from it. A later dictionary takes a new format byte: rows stored with an older one stay readable.
QByteArray PackLog(const QString& log);

// The text of a stored log: any format this station knows, or the plain UTF-8 of a row that has no
// format byte. False when the bytes are damaged.
bool UnpackLog(const QByteArray& stored, QString& log);

}  // namespace records
