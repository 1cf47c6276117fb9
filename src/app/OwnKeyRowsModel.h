#pragma once

#include "access/KeyProvider.h"
#include "access/OwnKeyClient.h"
#include "access/OwnKeys.h"
#include "store/AIModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class OwnKeyCoverage;
class OwnKeyRouting;
class QNetworkAccessManager;

// The own-key section of the settings: one row per provider, each editing that provider's key
// (and for Bedrock the region), checking it with the provider before it is saved, and the line
// that tells which key the chat's model uses. A typed key stays in its row until it is saved;
// it is never logged or written anywhere but the key store. One model per showing of the
// sheet: drafts and results go with it, saved keys stay. Main thread.
class OwnKeyRowsModel final : public QAbstractListModel
{
    Q_OBJECT
    // The slug of the chat's model; empty hides the answer line.
    Q_PROPERTY(QString currentModel READ currentModel WRITE setCurrentModel NOTIFY answerChanged)
    // The answer line: the model's name, and "→ " with the key or route it uses.
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY answerChanged)
    Q_PROPERTY(QString answerLabel READ answerLabel NOTIFY answerChanged)
    Q_PROPERTY(QString answerValue READ answerValue NOTIFY answerChanged)
    // The family that draws the outcome symbols.
    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)
    // The key store refused to read the saved keys (a locked keyring); nothing is saved until a
    // read works, so the stored keys are never written over.
    Q_PROPERTY(bool keysUnreadable READ keysUnreadable NOTIFY keysUnreadableChanged)

public:
    enum Role {
        // The provider's raw value ("anthropic").
        ProviderRole = Qt::UserRole + 1,
        // "Anthropic".
        NameRole,
        // What the key serves, starting with a capital ("Claude models").
        CoversRole,
        // Whether a key is saved for the provider.
        HasKeyRole,
        // The saved key as it may be shown ("…1234"); empty without one.
        MaskedKeyRole,
        // The key field's placeholder.
        PlaceholderRole,
        // The key being typed.
        DraftRole,
        // The Bedrock region being typed.
        RegionRole,
        // Whether the row has a region field.
        IsBedrockRole,
        // A check with the provider is running.
        IsCheckingRole,
        // Whether Save is enabled.
        CanSaveRole,
        // The warning about a key that does not look like the provider's; empty when none.
        WarningRole,
        // The last result; empty when none.
        OutcomeTextRole,
        // Whether the last result is a saved key (else a failure).
        OutcomeSavedRole,
        // The result's symbol glyph.
        OutcomeSymbolRole,
        // The provider's page for new keys; empty when it is not a URL.
        KeyPageRole,
        // "Get a <name> key".
        KeyPageTitleRole,
    };
    Q_ENUM(Role)

    struct Outcome {
        bool saved = false;
        QString text;
        bool operator==(const Outcome &) const = default;
    };

    // Checks go out on `network` to the providers of `config`.
    OwnKeyRowsModel(OwnKeyRouting &routing, OwnKeyCoverage &coverage, QNetworkAccessManager &network,
                    OwnKeyClient::Config config = {}, QObject *parent = nullptr);
    // Checks still running go on: an accepted key is saved though its row is gone.
    ~OwnKeyRowsModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString currentModel() const;
    void setCurrentModel(const QString &slug);
    [[nodiscard]] bool hasAnswer() const { return m_currentModel.has_value(); }
    [[nodiscard]] QString answerLabel() const;
    [[nodiscard]] QString answerValue() const;
    [[nodiscard]] QString symbolFamily() const;
    [[nodiscard]] bool keysUnreadable() const;

    // Which key or route serves the model, as the answer line words it (without its arrow).
    [[nodiscard]] QString answer(AIModel model) const;

    // The row's editable state.
    Q_INVOKABLE void setDraft(int row, const QString &draft);
    Q_INVOKABLE void setRegion(int row, const QString &region);
    // Checks the row's key with its provider and saves it when accepted or unreachable.
    Q_INVOKABLE void save(int row);
    // Removes the provider's saved key.
    Q_INVOKABLE void remove(int row);
    // Reads the saved keys from the key store again.
    Q_INVOKABLE void readKeysAgain();

    // The awaitable forms of save(), remove() and readKeysAgain().
    QCoro::Task<> saveRow(KeyProvider provider);
    QCoro::Task<> removeRow(KeyProvider provider);
    QCoro::Task<> readKeys();

    [[nodiscard]] bool canSave(KeyProvider provider) const;
    [[nodiscard]] bool regionChanged(KeyProvider provider) const;
    [[nodiscard]] QString draft(KeyProvider provider) const { return rowOf(provider).draft; }
    [[nodiscard]] QString region(KeyProvider provider) const { return rowOf(provider).region; }
    [[nodiscard]] bool isChecking(KeyProvider provider) const { return rowOf(provider).isChecking; }
    [[nodiscard]] std::optional<Outcome> outcome(KeyProvider provider) const { return rowOf(provider).outcome; }
    [[nodiscard]] static int rowFor(KeyProvider provider);

Q_SIGNALS:
    void answerChanged();
    void keysUnreadableChanged();

private:
    struct Row {
        KeyProvider provider;
        QString draft;
        QString region;
        bool isChecking = false;
        std::optional<Outcome> outcome;
    };

    [[nodiscard]] const Row &rowOf(KeyProvider provider) const { return m_rows[rowFor(provider)]; }
    [[nodiscard]] Row &rowOf(KeyProvider provider) { return m_rows[rowFor(provider)]; }
    void changed(KeyProvider provider, const QList<int> &roles);
    // Stores the set, routes with it and shows it; the text of a refusal, or none. Static: it
    // runs on after the sheet closed.
    static QCoro::Task<std::optional<QString>> persist(OwnKeyRouting *routing, OwnKeyCoverage *coverage,
                                                       OwnKeys keys);
    void setOutcome(KeyProvider provider, std::optional<Outcome> outcome);
    void savedSetChanged();

    OwnKeyRouting &m_routing;
    OwnKeyCoverage &m_coverage;
    QNetworkAccessManager &m_network;
    const OwnKeyClient::Config m_config;
    QList<Row> m_rows;
    std::optional<AIModel> m_currentModel;
};
