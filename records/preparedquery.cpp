/*
 * Runs one statement with its values bound by position; the first step to fail ends it, and
 * success leaves `error` untouched.
 */
#include "preparedquery.h"

namespace records {

bool ExecPrepared(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error)
{
    query.setForwardOnly(true);
    if (query.prepare(sql)) {
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
    }
    error = query.lastError();
    return false;
}

}  // namespace records
