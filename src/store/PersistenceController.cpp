#include "store/PersistenceController.h"

#include "core/Log.h"
#include "platform/AppPaths.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
constexpr auto persistenceControllerTag = u"Store";
}

PersistenceController &PersistenceController::shared()
{
    static auto *instance = new PersistenceController(StoreConfiguration{defaultStorePath()});
    return *instance;
}

QString PersistenceController::defaultStorePath()
{
    const QString support = AppPaths::applicationSupport();
    // Without an Application Support folder there is nowhere to keep a file: the store lives in memory.
    return support.isEmpty() ? QString() : support + u"/Vantry.store"_s;
}

PersistenceController::PersistenceController(StoreConfiguration configuration, std::chrono::milliseconds debounce,
                                             QObject *parent)
    : QObject(parent)
    , m_broadcast(debounce)
{
    connect(&m_broadcast, &Countdown::ranOut, this, &PersistenceController::storeDidChangeExternally);
    makeContainer(configuration);
    connect(&m_container->mainContext(), &ModelContext::externalChangesNoticed, this,
            &PersistenceController::noteRemoteChange);
    // Another process writes the database and its log file; any change to them or their folder
    // makes the context look at SQLite's change counter, which ignores our own writes.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &PersistenceController::lookForExternalChanges);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PersistenceController::lookForExternalChanges);
    watchStoreFiles();
}

PersistenceController::~PersistenceController() = default;

void PersistenceController::makeContainer(const StoreConfiguration &configuration)
{
    try {
        m_container = std::make_unique<ModelContainer>(configuration);
        logLine(persistenceControllerTag, u"local store ready \u2014 "_s + configuration.path);
    } catch (const PersistenceError &error) {
        logLine(persistenceControllerTag, u"could not open the store ("_s + error.detail() + u"). Using memory for this session."_s,
                LogLevel::Warning);
        m_storageProblem = error.errorDescription();
        StoreConfiguration memory = configuration;
        memory.path.clear();
        // Only the schema goes into a store in memory; if even that fails there is nothing to run on.
        try {
            m_container = std::make_unique<ModelContainer>(memory);
        } catch (const PersistenceError &fatal) {
            qFatal("[Store] could not make a store in memory: %s", qPrintable(fatal.detail()));
        }
    }
}

void PersistenceController::watchStoreFiles()
{
    const QString path = m_container->configuration().path;
    if (m_storageProblem || path.isEmpty())
        return;
    // Files that are replaced or appear later (the log file) are watched again on each event.
    QStringList wanted{QFileInfo(path).absolutePath()};
    for (const QString &file : {path, path + u"-wal"_s}) {
        if (QFileInfo::exists(file))
            wanted.append(file);
    }
    for (const QString &entry : std::as_const(wanted)) {
        if (!m_watcher.files().contains(entry) && !m_watcher.directories().contains(entry))
            m_watcher.addPath(entry);
    }
}

void PersistenceController::lookForExternalChanges()
{
    m_container->mainContext().noteExternalChanges();
    watchStoreFiles();
}

void PersistenceController::noteRemoteChange()
{
    m_broadcast.start();
}
