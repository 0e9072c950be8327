#pragma once

#include "runrecord.h"

#include <QJsonObject>
#include <QString>

namespace records {

// The most a waiting record's log or raw data may hold: a run writes far less.
constexpr qsizetype MaxWaitingTextBytes = 16 * 1024 * 1024;
// Host names, program versions and section names are short words.
constexpr qsizetype MaxWaitingWordLength = 255;

// Checks a waiting record as fresh input is checked before it is stored: every field the store
// requires, a serial a scanner could have typed, a real uuid, times in order, bounded sizes.
// `object` is the line as it was read, `record` what it became. False with the reason in `why`
// (no capital, no full stop).
bool CheckWaitingRecord(const QJsonObject& object, const TRunRecord& record, QString& why);

}  // namespace records
