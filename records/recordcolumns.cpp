/*
 * Derives the SQL text and the value conversions for runs from the one table RecordColumns. The
 * functions walk it in the same order and skip the columns whose Take or Value is null, so names,
 * placeholders, values and row positions line up without any numbering by hand.
 */
#include "recordcolumns.h"

#include <QStringList>

namespace records {

QString ReadColumnList()
{
    QStringList names;
    for (const TRecordColumn& column : RecordColumns)
        if (column.Take)
            names << QLatin1String(column.Name);
    return names.join(QStringLiteral(", "));
}

int ReadColumnCount()
{
    int count = 0;
    for (const TRecordColumn& column : RecordColumns)
        count += column.Take != nullptr;
    return count;
}

// Counts only columns that are read: "host" gives 3, and "first_failure" gives -1 because its Take
// is null.
int ReadColumnIndex(const char* name)
{
    int index = 0;
    for (const TRecordColumn& column : RecordColumns) {
        if (!column.Take)
            continue;
        if (qstrcmp(column.Name, name) == 0)
            return index;
        ++index;
    }
    return -1;
}

TRunRecord RecordFromRow(const QSqlQuery& query, int first)
{
    TRunRecord record;
    int index = first;
    for (const TRecordColumn& column : RecordColumns)
        if (column.Take)
            column.Take(record, query.value(index++));
    return record;
}

// `id` has no Value, so the database assigns it and RETURNING hands it back.
QString InsertRunSql()
{
    QStringList names;
    for (const TRecordColumn& column : RecordColumns)
        if (column.Value)
            names << QLatin1String(column.Name);
    return QStringLiteral("INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (run_uuid) DO NOTHING RETURNING id")
        .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

QVariantList WrittenValues(const TRunRecord& record)
{
    QVariantList values;
    for (const TRecordColumn& column : RecordColumns)
        if (column.Value)
            values << column.Value(record);
    return values;
}

}  // namespace records
