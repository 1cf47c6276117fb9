#include "store/ModelContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {
int s_connections = 0;

// Runs one statement and gives its first value; throws with SQLite's own text on failure.
QVariant scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        const QSqlError error = query.lastError();
        const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        throw PersistenceError(text, text + u" ("_s + sql + u')');
    }
    return query.next() ? query.value(0) : QVariant();
}

PersistenceError newerVersion(int found)
{
    return PersistenceError(u"The store has schema version %1; this version of Vantry reads %2."_s.arg(
        StoreSchema::decodedVersion(found).text(), StoreSchema::version.text()));
}
} // namespace

ModelContainer::ModelContainer(const StoreConfiguration &configuration)
    : m_configuration(configuration)
    , m_connectionName(u"vantry-store-%1"_s.arg(++s_connections))
{
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

ModelContainer::~ModelContainer()
{
    close();
}

QString ModelContainer::externalFolder() const
{
    if (m_memoryFolder)
        return m_memoryFolder->path();
    return m_configuration.path + u".external"_s;
}

void ModelContainer::open()
{
    if (m_configuration.isStoredInMemoryOnly())
        m_memoryFolder = std::make_unique<QTemporaryDir>();
    else
        QDir().mkpath(QFileInfo(m_configuration.path).absolutePath());

    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    db.setDatabaseName(m_configuration.isStoredInMemoryOnly() ? u":memory:"_s : m_configuration.path);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_configuration.busyTimeout.count()));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        throw PersistenceError(error.databaseText().isEmpty() ? error.text() : error.databaseText(), error.text());
    }
    // SQLite reads the file only now: a file that is no database fails here. The file is checked
    // before anything is written to it, so a store that cannot be used stays as it was.
    const int found = scalar(db, u"PRAGMA user_version"_s).toInt();
    const int current = StoreSchema::encodedVersion(StoreSchema::version);
    if (found == 0 && scalar(db, u"SELECT count(*) FROM sqlite_master"_s).toInt() != 0)
        throw PersistenceError(u"The file holds another kind of database."_s);
    if (found != 0 && found != current)
        throw newerVersion(found);
    if (!m_configuration.isStoredInMemoryOnly()) {
        const QString mode = scalar(db, u"PRAGMA journal_mode = WAL"_s).toString();
        if (mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0)
            throw PersistenceError(u"The store cannot keep a write-ahead log."_s);
        // A committed deletion may already have removed its files: it must survive a power loss.
        scalar(db, u"PRAGMA synchronous = FULL"_s);
    }
    scalar(db, u"PRAGMA foreign_keys = ON"_s);
    scalar(db, u"BEGIN IMMEDIATE"_s);
    try {
        // Another process may have made the schema since the first look; the lock settles it.
        const int settled = scalar(db, u"PRAGMA user_version"_s).toInt();
        if (settled == 0) {
            const QStringList statements = StoreSchema::creationStatements();
            for (const QString &statement : statements)
                scalar(db, statement);
        } else if (settled != current) {
            throw newerVersion(settled);
        }
        const QStringList upkeep = StoreSchema::upkeepStatements();
        for (const QString &statement : upkeep)
            scalar(db, statement);
        // While we hold the lock nobody is half-way through a save, so a file that no row names
        // is left over from a save that never committed or a deletion that never finished.
        if (!m_configuration.isStoredInMemoryOnly())
            sweepExternalFolder(db);
        scalar(db, u"COMMIT"_s);
    } catch (...) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        throw;
    }
    m_context = std::make_unique<ModelContext>(m_connectionName, externalFolder());
}

void ModelContainer::sweepExternalFolder(QSqlDatabase &db) const
{
    const QDir folder(externalFolder());
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (files.isEmpty())
        return;
    QSet<QString> named;
    for (const EntityDescription *entity : StoreSchema::entities()) {
        for (const AttributeDescription &attribute : entity->attributes) {
            if (attribute.type != AttributeType::ExternalBytes)
                continue;
            QSqlQuery query(db);
            query.setForwardOnly(true);
            const QString sql = u"SELECT "_s + QLatin1String(attribute.column) + u" FROM "_s
                + QLatin1String(entity->table) + u" WHERE "_s + QLatin1String(attribute.column) + u" IS NOT NULL"_s;
            if (!query.exec(sql))
                return; // unsure what is in use: keep everything
            while (query.next())
                named.insert(query.value(0).toString());
        }
    }
    for (const QString &file : files) {
        if (!named.contains(file))
            QFile::remove(folder.filePath(file));
    }
}

void ModelContainer::close()
{
    m_context.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}
