/*
 * Opens a sign-in page and suspends the caller's coroutine until the browser's return, a time-out
 * or a cancel ends the attempt. authenticate() keeps the attempt in m_attempts, and handleReturn()
 * stores the returned URL in the matching one. Every ending of a waiting attempt goes through
 * finish(), which wakes the coroutine; a stored answer becomes the result, a missing one a
 * Cancelled error.
 */
#include "platform/BrowserAuthSession.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <optional>

using namespace Qt::StringLiterals;

BrowserAuthError::BrowserAuthError(Kind kind)
    : VantryError(kind == Kind::Cancelled ? u"Sign-in was cancelled."_s
                                          : u"The sign-in window could not be opened."_s)
    , m_kind(kind)
{
}

// One page opened and the return it waits for.
class BrowserAuthSession::Attempt final : public QObject
{
    Q_OBJECT

public:
    QString scheme;
    QString state;
    bool done = false;
    std::optional<QUrl> answer; // none: cancelled
    QTimer timeout;

Q_SIGNALS:
    void finished();
};

BrowserAuthSession &BrowserAuthSession::shared()
{
    static auto *instance = new BrowserAuthSession;
    return *instance;
}

BrowserAuthSession::Opener BrowserAuthSession::systemBrowser()
{
    // The xcb and Wayland platforms hand the page to xdg-open; the offscreen one opens nothing.
    return [](const QUrl &page) { return QDesktopServices::openUrl(page); };
}

BrowserAuthSession::BrowserAuthSession(Opener opener, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_opener(std::move(opener))
    , m_timeout(timeout)
{
}

BrowserAuthSession::~BrowserAuthSession()
{
    cancel();
}

QCoro::Task<QUrl> BrowserAuthSession::authenticate(QUrl page, QString callbackScheme, QString state)
{
    QPointer<BrowserAuthSession> self(this);
    auto attempt = std::make_shared<Attempt>();
    attempt->scheme = callbackScheme.toLower();
    attempt->state = std::move(state);
    // Schemes are never taken out of this set, so handleReturn() still recognises a late or
    // repeated return after its attempt is over.
    m_schemes.insert(attempt->scheme);
    if (!m_opener || !m_opener(page))
        throw BrowserAuthError(BrowserAuthError::Kind::NotOpened);

    attempt->timeout.setSingleShot(true);
    attempt->timeout.setInterval(m_timeout);
    // The timer is part of the attempt, so a shared pointer held by the timer's own connection
    // would keep the attempt alive in a cycle.
    std::weak_ptr<Attempt> weak = attempt;
    connect(&attempt->timeout, &QTimer::timeout, this, [this, weak] {
        if (const auto expired = weak.lock())
            finish(expired);
    });
    attempt->timeout.start();
    m_attempts.push_back(attempt);
    Q_EMIT waitingChanged();

    // A slot of waitingChanged may already have called cancel(); finished would then have fired
    // before the wait, and awaiting it would hang.
    if (!attempt->done)
        co_await qCoro(attempt.get(), &Attempt::finished);
    if (!attempt->answer)
        throw BrowserAuthError(BrowserAuthError::Kind::Cancelled);
    co_return QUrl(*attempt->answer);
}

void BrowserAuthSession::finish(const std::shared_ptr<Attempt> &attempt)
{
    const auto found = std::find(m_attempts.begin(), m_attempts.end(), attempt);
    if (found == m_attempts.end())
        return;
    // Removed before the signals go out, so a slot that calls cancel() or isWaiting() no longer
    // meets this attempt.
    m_attempts.erase(found);
    attempt->timeout.stop();
    attempt->done = true;
    Q_EMIT attempt->finished();
    Q_EMIT waitingChanged();
}

void BrowserAuthSession::cancel()
{
    // A copy, since finish() erases from m_attempts during the loop.
    const auto waiting = m_attempts;
    for (const auto &attempt : waiting)
        finish(attempt);
}

bool BrowserAuthSession::handleReturn(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!m_schemes.contains(scheme))
        return false;
    std::vector<std::shared_ptr<Attempt>> candidates;
    for (const auto &attempt : m_attempts) {
        if (attempt->scheme == scheme)
            candidates.push_back(attempt);
    }
    // Attempts sharing a scheme are told apart by state: with "a" and "b" waiting, a return
    // carrying state=b leaves only the second. Unless exactly one remains, the URL is dropped and
    // the attempts keep waiting.
    if (candidates.size() > 1) {
        const QString state = QUrlQuery(url).queryItemValue(u"state"_s, QUrl::FullyDecoded);
        std::erase_if(candidates, [&state](const auto &attempt) { return attempt->state != state; });
    }
    if (candidates.size() == 1) {
        // Set before finish(), as the woken coroutine takes a missing answer for a cancel.
        candidates.front()->answer = url;
        finish(candidates.front());
    }
    return true;
}

#include "BrowserAuthSession.moc"
