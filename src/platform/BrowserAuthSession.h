#pragma once

#include "core/Errors.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// How a browser sign-in ended without a return.
class BrowserAuthError final : public VantryError
{
public:
    enum class Kind {
        Cancelled,  // Cancel, the time-out, or the session going away
        NotOpened,  // no browser took the page
    };

    explicit BrowserAuthError(Kind kind);
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A sign-in page shown in the user's browser, and the wait for the browser to send the user back
// to the application on a URL of the callback scheme. How that URL reaches this process (the
// desktop's scheme handler, a second start forwarding it) is not its business: whoever receives it
// hands it to handleReturn(). Main thread.
class BrowserAuthSession final : public QObject
{
    Q_OBJECT

public:
    // Opens a page in the browser; false when nothing took it.
    using Opener = std::function<bool(const QUrl &)>;

    static BrowserAuthSession &shared();
    // The desktop's default browser.
    [[nodiscard]] static Opener systemBrowser();

    explicit BrowserAuthSession(Opener opener = systemBrowser(),
                                std::chrono::milliseconds timeout = std::chrono::minutes(10),
                                QObject *parent = nullptr);
    ~BrowserAuthSession() override;

    // Opens `page` and waits for the return of the attempt named `state` on `callbackScheme`.
    // While this is the only attempt waiting, any return of the scheme is its answer (the caller
    // checks the state); with several, the return's "state" picks one. Throws BrowserAuthError.
    QCoro::Task<QUrl> authenticate(QUrl page, QString callbackScheme, QString state);

    // Ends every waiting attempt as cancelled.
    void cancel();

    // Takes a URL that came back to the application: true when it is a sign-in return (its scheme
    // was waited for in this run), whether or not an attempt still waits for it. Returns for
    // finished attempts are dropped without a trace.
    bool handleReturn(const QUrl &url);

    [[nodiscard]] bool isWaiting() const { return !m_attempts.empty(); }

Q_SIGNALS:
    void waitingChanged();

private:
    class Attempt;
    void finish(const std::shared_ptr<Attempt> &attempt);

    Opener m_opener;
    std::chrono::milliseconds m_timeout;
    std::vector<std::shared_ptr<Attempt>> m_attempts;
    QSet<QString> m_schemes;
};
