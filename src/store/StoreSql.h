#pragma once

#include "store/ModelContext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// The SQL steps the model context's reads and saves share.
namespace StoreSql {

[[nodiscard]] PersistenceError sqlError(const QSqlError &error, const QString &what);
// Runs the prepared query; throws the database's error, naming `what` in its detail.
void exec(QSqlQuery &query, const QString &what);
// The entity's columns in attribute order, comma-separated.
[[nodiscard]] QString columnList(const EntityDescription &entity);

} // namespace StoreSql
