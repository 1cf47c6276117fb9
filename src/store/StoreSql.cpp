/*
 * Turns failed queries into exceptions that say which step failed, and builds column lists whose
 * positions equal the attribute numbers.
 */
#include "store/StoreSql.h"

using namespace Qt::StringLiterals;

namespace StoreSql {

PersistenceError sqlError(const QSqlError &error, const QString &what)
{
    // The database's own message is preferred; the general text fills in when there is none.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return PersistenceError(text, text + u" ("_s + what + u')');
}

void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw sqlError(query.lastError(), what);
}

QString columnList(const EntityDescription &entity)
{
    QStringList columns;
    for (const auto &attribute : entity.attributes)
        columns.append(QLatin1String(attribute.column));
    return columns.join(u", "_s);
}

} // namespace StoreSql
