#pragma once

#include "store/ModelContext.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// Where and how a store lives.
struct StoreConfiguration {
    // The database file; empty for a store that lives in memory only.
    QString path;
    // How long a write waits for another process that holds the database.
    std::chrono::milliseconds busyTimeout{5000};

    [[nodiscard]] bool isStoredInMemoryOnly() const { return path.isEmpty(); }
};

// An open store of the current schema and its main context. Opening checks the file for real:
// a file that is no SQLite database, a database of another kind or of a newer schema version,
// or a place that cannot hold one throws PersistenceError and leaves the file as it is.
class ModelContainer final
{
public:
    explicit ModelContainer(const StoreConfiguration &configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    [[nodiscard]] ModelContext &mainContext() { return *m_context; }
    [[nodiscard]] const StoreConfiguration &configuration() const { return m_configuration; }
    // The folder that holds the store's external data: files beside the database, or a
    // temporary folder for a store in memory.
    [[nodiscard]] QString externalFolder() const;

private:
    void open();
    void close();
    // Removes the files of the external folder that no row names.
    void sweepExternalFolder(QSqlDatabase &db) const;

    StoreConfiguration m_configuration;
    QString m_connectionName;
    std::unique_ptr<QTemporaryDir> m_memoryFolder;
    std::unique_ptr<ModelContext> m_context;
};
