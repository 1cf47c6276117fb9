#pragma once

#include "core/Countdown.h"
#include "store/ModelContainer.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

// Opens the local database once per process and announces changes that other writers make to it.
// When the file cannot be opened, the run carries on with a store in memory and storageProblem()
// says why.
class PersistenceController final : public QObject
{
    Q_OBJECT

public:
    // The store named "Vantry" in Application Support.
    static PersistenceController &shared();
    // Empty when there is no Application Support folder: the store then lives in memory.
    [[nodiscard]] static QString defaultStorePath();

    explicit PersistenceController(StoreConfiguration configuration,
                                   std::chrono::milliseconds debounce = std::chrono::milliseconds(400),
                                   QObject *parent = nullptr);
    ~PersistenceController() override;

    [[nodiscard]] ModelContainer &container() { return *m_container; }
    // None when the store on disk opened; otherwise the reason it did not.
    [[nodiscard]] const std::optional<QString> &storageProblem() const { return m_storageProblem; }

    // Notes one change made by another writer; a burst of them is announced once, `debounce`
    // after the last.
    void noteRemoteChange();
    // The wait between the last change and its notice; tests drive it by hand.
    [[nodiscard]] Countdown &noticeDelay() { return m_broadcast; }

Q_SIGNALS:
    // The store was changed by another process ("VantryStoreDidChangeExternally").
    void storeDidChangeExternally();

private:
    void makeContainer(const StoreConfiguration &configuration);
    void watchStoreFiles();
    void lookForExternalChanges();

    std::unique_ptr<ModelContainer> m_container;
    std::optional<QString> m_storageProblem;
    Countdown m_broadcast;
    QFileSystemWatcher m_watcher;
};
