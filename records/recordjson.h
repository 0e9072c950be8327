#pragma once

#include "runrecord.h"

#include <QJsonObject>

namespace records {

// A record as one JSON object: the fallback file's lines and the history's JSON export.
QJsonObject RecordToJson(const TRunRecord& record, bool withLog);
// False when `object` is not a record this station wrote.
bool RecordFromJson(const QJsonObject& object, TRunRecord& record);

// Times are kept as UTC text that sorts as it reads: 2026-12-17T04:20:00.123Z.
QString UtcText(const QDateTime& time);
QDateTime FromUtcText(const QString& text);

}  // namespace records
