#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace records {

// Prepares `sql` on `query` (forward only), binds `values` in order and runs it; false with the
// driver's error in `error`.
bool ExecPrepared(QSqlQuery& query, const QString& sql, const QVariantList& values, QSqlError& error);

}  // namespace records
