#include "serialnumber.h"

namespace records {

bool ReadSerial(const QString& text, QString& serial, QString& why)
{
    serial.clear();
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first] == QLatin1Char(' '))
        ++first;
    while (end > first && text[end - 1] == QLatin1Char(' '))
        --end;
    QString trimmed = text.mid(first, end - first);
    if (trimmed.isEmpty()) {
        why = QStringLiteral("a serial number cannot be blank");
        return false;
    }
    for (QChar c : trimmed) {
        // Tabs, line breaks and other control characters would make the serial a different one
        // on every screen; they are refused, not dropped.
        if (!c.isPrint()) {
            why = QStringLiteral("a serial number may hold printable characters only, no control characters");
            return false;
        }
    }
    if (trimmed.size() > MaxSerialLength) {
        why = QStringLiteral("a serial number may be at most %1 characters long, not %2")
                  .arg(MaxSerialLength)
                  .arg(trimmed.size());
        return false;
    }
    serial = trimmed;
    return true;
}

}  // namespace records
