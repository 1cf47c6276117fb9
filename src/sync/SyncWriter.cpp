#include "sync/SyncWriter.h"

#include "sync/ChatStoreSync.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;

// Lives on the writer's thread: the connection, and the context and store over it.
struct SyncWriter::Connection {
    QString storeFile;
    QString externalFolder;
    QString name;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<ChatStore> store;
    // Set on the main thread, called on the writer's.
    std::mutex observerLock;
    std::function<void(SyncWriteStage)> observer;

    void open()
    {
        static std::atomic<quint64> opened = 0;
        name = u"vantry-sync-writer-%1"_s.arg(++opened);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(storeFile);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!db.open())
            throw PersistenceError(db.lastError().text());
        // The store's own settings: a commit is on disk when it returns.
        for (const QString &pragma : {u"PRAGMA synchronous = FULL"_s, u"PRAGMA foreign_keys = ON"_s}) {
            QSqlQuery query(db);
            if (!query.exec(pragma))
                throw PersistenceError(query.lastError().text());
        }
        context = std::make_unique<ModelContext>(name, externalFolder);
        store = std::make_unique<ChatStore>(*context);
    }

    // Closing rolls back whatever a failed write left open; the next write opens afresh.
    void close()
    {
        store.reset();
        context.reset();
        if (name.isEmpty())
            return;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
        name.clear();
    }

    void tell(SyncWriteStage stage)
    {
        std::function<void(SyncWriteStage)> told;
        {
            const std::lock_guard lock(observerLock);
            told = observer;
        }
        if (told)
            told(stage);
    }

    Written write(const Batch &batch)
    {
        Written written;
        try {
            tell(SyncWriteStage::Starting);
            if (!context)
                open();
            context->lockForSave();
            const auto isBusy = [&batch](const QUuid &id) { return batch.busy.contains(id); };
            written.outcomes =
                store->applyRemoteUnsaved(batch.chats, batch.account, batch.deletedHere, isBusy, batch.renamedHere);
            tell(SyncWriteStage::Committing);
            if (!store->saveContext() || context->hasChanges())
                throw PersistenceError(u"the downloaded chats could not be saved"_s);
        } catch (const PersistenceError &error) {
            close();
            written.outcomes.clear();
            written.failure = error.errorDescription();
        }
        return written;
    }
};

SyncWriter::SyncWriter(QString storeFile, QString externalFolder)
    : m_connection(std::make_shared<Connection>())
{
    m_connection->storeFile = std::move(storeFile);
    m_connection->externalFolder = std::move(externalFolder);
    // One thread, kept for the writer's life: a connection is used only on the thread that opened it.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

SyncWriter::~SyncWriter()
{
    // After the write that runs. Not through the future's wait, which may run the job here.
    auto closing = [connection = m_connection] { connection->close(); };
    QFuture<void> closed = QtConcurrent::run(&m_thread, std::move(closing));
    Q_UNUSED(closed)
    m_thread.waitForDone();
}

QFuture<SyncWriter::Written> SyncWriter::write(Batch batch)
{
    auto writing = [connection = m_connection, batch = std::move(batch)] { return connection->write(batch); };
    return QtConcurrent::run(&m_thread, std::move(writing));
}

void SyncWriter::setStageObserver(std::function<void(SyncWriteStage)> observer)
{
    const std::lock_guard lock(m_connection->observerLock);
    m_connection->observer = std::move(observer);
}
