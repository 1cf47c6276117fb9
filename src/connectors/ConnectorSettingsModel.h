#pragma once

#include "connectors/Connector.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ConnectorRegistry;
class DesktopOpener;

// The rows of the connectors sheet: each connector, group by group, with the line and the control
// its state gives, and the sheet's own state (the last failure of each connector's connect or
// disconnect, and the requests running). Made anew each time the sheet opens; what the registry
// marks outlives it. Main thread. Not final: QML derives its element type from it.
class ConnectorSettingsModel : public QAbstractListModel
{
    Q_OBJECT
    // True while the registry reloads the list.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasConnectors READ hasConnectors NOTIFY connectorsChanged)
    // "<count> connected", over every group.
    Q_PROPERTY(QString connectedTitle READ connectedTitle NOTIFY connectorsChanged)
    // Under "Connectors are unavailable": why the list failed, else why there is none (a server
    // that lists none, or no server at all).
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)

public:
    enum Role {
        SlugRole = Qt::UserRole + 1,
        NameRole,
        // The heading the row is listed under; rows of a group are next to each other.
        GroupRole,
        SensitiveRole,
        ConnectedRole,
        // The line under the name.
        StatusTextRole,
        // Its colour (a Tone, as a number).
        StatusToneRole,
        // Whether it wraps at full height instead of being cut.
        StatusWrapsRole,
        // What sits at the row's end (a Control, as a number).
        ControlRole,
    };
    Q_ENUM(Role)

    enum class Tone { Secondary, Tertiary, Failure, Caution };
    Q_ENUM(Tone)

    enum class Control {
        // Busy: a request or a sign-in is under way.
        Spinner,
        // The text "Needs setup", no button.
        NeedsSetup,
        Disconnect,
        // "Check again" and "Connect".
        CheckAgain,
        Connect,
    };
    Q_ENUM(Control)

    // The registry's sign-in marks, each a slug or empty.
    struct Marks {
        QString awaiting;
        QString notYetConnected;
        QString signInFailed;
        QString pageNotOpened;
    };

    struct StatusLine {
        QString text;
        Tone tone = Tone::Tertiary;
        bool wraps = false;
        bool operator==(const StatusLine &) const = default;
    };

    [[nodiscard]] static StatusLine statusLine(const Connector &connector, const Marks &marks,
                                               const std::optional<QString> &failure);
    [[nodiscard]] static Control control(const Connector &connector, const Marks &marks, bool inFlight);

    // Over the application's registry, opening pages in the desktop's browser.
    explicit ConnectorSettingsModel(QObject *parent = nullptr);
    ConnectorSettingsModel(ConnectorRegistry &registry, DesktopOpener &opener, QObject *parent = nullptr);
    ~ConnectorSettingsModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool hasConnectors() const { return !m_rows.isEmpty(); }
    [[nodiscard]] QString connectedTitle() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] std::optional<QString> failure(const QString &slug) const;
    [[nodiscard]] bool isInFlight(const QString &slug) const { return m_inFlight.contains(slug); }

    // Reloads the list (the sheet does so when it shows).
    Q_INVOKABLE void refresh();
    // Asks for the connector's sign-in page, marks the sign-in as under way and opens the page in
    // the browser; a failure, and a page no browser opened, shows under the connector.
    Q_INVOKABLE void connect(const QString &slug);
    Q_INVOKABLE void disconnect(const QString &slug);
    // Looks at the list again for a sign-in that may have finished.
    Q_INVOKABLE void checkAgain(const QString &slug);
    // Back from the browser with a sign-in awaited: the wait starts over.
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void isLoadingChanged();
    void connectorsChanged();
    void emptyTextChanged();

private:
    QCoro::Task<> runConnect(QString slug);
    QCoro::Task<> runDisconnect(QString slug);
    // Clears the connector's failure and shows its spinner.
    void start(const QString &slug);
    void finish(const QString &slug, std::optional<QString> failure);
    void reload();
    void rowChanged(const QString &slug);
    void allRowsChanged();
    [[nodiscard]] Marks marks() const;

    QPointer<ConnectorRegistry> m_registry;
    DesktopOpener &m_opener;
    // The registry's connectors, group by group.
    QList<Connector> m_rows;
    QHash<QString, QString> m_failures;
    QSet<QString> m_inFlight;
};
