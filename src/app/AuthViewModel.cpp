/*
 * Holds the sign-in state a window shows and keeps it in step with the session held by
 * GoogleOAuth. The constructor takes over a stored session and, when it is close to expiry, spawns
 * a renewal; the sign-in methods spawn one shared coroutine, which awaits the account code and
 * then applies the result. State changes after construction go through setters that signal only
 * real changes. ChatSync is told after a renewal, a completed sign-in and a sign-out, each time
 * once GoogleOAuth has finished its part.
 */
#include "app/AuthViewModel.h"

#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Log.h"
#include "sync/ChatSync.h"

#include <QDateTime>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView authViewModelTag = u"Auth";

// A GoogleOAuthError is judged by its kind alone; another exception counts as a cancellation only
// when it is a CancelledError.
bool isCancellation(const std::exception &error)
{
    if (const auto *signIn = dynamic_cast<const GoogleOAuthError *>(&error))
        return signIn->kind() == GoogleOAuthError::Kind::Cancelled;
    return dynamic_cast<const CancelledError *>(&error) != nullptr;
}
} // namespace

AuthViewModel::AuthViewModel(GoogleOAuth &auth, ChatSync &sync, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_sync(sync)
{
    // The members are set directly, without the setters, because nothing can be connected to the
    // signals during construction.
    const std::optional<GoogleSession> &session = m_auth.session();
    m_isAuthenticated = session.has_value();
    m_displayName = firstName(session);
    if (session)
        logLine(authViewModelTag, u"signed in from the stored session"_s);
    // A session about to expire is renewed now rather than on the road of the first request.
    if (session && QDateTime::currentDateTimeUtc().msecsTo(session->expiresAt) <= 60 * 1000)
        spawn(restorePreviousSignIn(), authViewModelTag.toString());
}

AuthViewModel::~AuthViewModel() = default;

QCoro::Task<> AuthViewModel::restorePreviousSignIn()
{
    // The coroutine can outlive this object. The pointer turns null when the object is destroyed,
    // so it is tested after the await, in both the normal and the error path, before any member is
    // touched.
    QPointer<AuthViewModel> self(this);
    try {
        auto refreshing = m_auth.refresh();
        const GoogleSession renewed = co_await std::move(refreshing);
        if (!self)
            co_return;
        setAuthenticated(true);
        setDisplayName(firstName(renewed));
        m_sync.accountChanged();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        logLine(authViewModelTag, u"Could not restore the previous sign-in: "_s + describeError(error), LogLevel::Warning);
        // No network keeps the user signed in; a refused renewal has already ended the session.
        setAuthenticated(m_auth.session().has_value());
        if (!m_isAuthenticated)
            setDisplayName(std::nullopt);
    }
}

void AuthViewModel::signInWithGoogle()
{
    spawn(runSignIn(Flavour::Google), authViewModelTag.toString());
}

void AuthViewModel::signInDeveloperWithGoogle()
{
    spawn(runSignIn(Flavour::DeveloperGoogle), authViewModelTag.toString());
}

void AuthViewModel::signInWithMicrosoft(bool developer)
{
    // Refuses to start while any sign-in of this window runs.
    if (m_isLoading)
        return;
    spawn(runSignIn(developer ? Flavour::DeveloperMicrosoft : Flavour::Microsoft), authViewModelTag.toString());
}

// Changes no state here: the loading flag falls when the waiting runSignIn() ends.
void AuthViewModel::cancelSignIn()
{
    m_auth.cancelSignIn();
}

QCoro::Task<> AuthViewModel::runSignIn(Flavour flavour)
{
    QPointer<AuthViewModel> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    const bool microsoft = flavour == Flavour::Microsoft || flavour == Flavour::DeveloperMicrosoft;
    try {
        auto signingIn = microsoft ? m_auth.signInWithMicrosoft(flavour == Flavour::DeveloperMicrosoft)
                                   : m_auth.signIn();
        const GoogleSession session = co_await std::move(signingIn);
        if (!self)
            co_return;
        // Stays empty for the plain Google sign-in, so signedIn() leaves the developer entry as it
        // was; a Microsoft sign-in sets it to true or false.
        std::optional<bool> developer;
        if (flavour == Flavour::DeveloperGoogle)
            developer = true;
        else if (microsoft)
            developer = flavour == Flavour::DeveloperMicrosoft;
        signedIn(session, developer);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A cancelled sign-in shows no error and does not sign out here, but still runs the two
        // closing steps below.
        if (!isCancellation(error)) {
            if (flavour == Flavour::Google) {
                logLine(authViewModelTag, u"Sign-in failed: "_s + describeError(error), LogLevel::Warning);
            } else {
                // A failed developer or Microsoft sign-in leaves nobody signed in.
                m_auth.signOut();
            }
            setErrorMessage(describeError(error));
        }
    }
    // Reached after success, failure and cancellation alike. The flag falls first, so handlers of
    // signInEnded already see loading as finished.
    setLoading(false);
    Q_EMIT signInEnded();
}

void AuthViewModel::signedIn(const GoogleSession &session, std::optional<bool> developer)
{
    // The root view opens the developer workspace when the signed-in flag turns true while
    // developerEntry is set, so that flag goes first.
    if (developer)
        setDeveloperEntry(*developer);
    setAuthenticated(true);
    setDisplayName(firstName(session));
    m_sync.accountChanged();
}

void AuthViewModel::signOut()
{
    m_auth.signOut();
    // Cleared because a later plain Google sign-in does not touch this flag and would otherwise
    // open the developer workspace.
    setDeveloperEntry(false);
    m_sync.accountChanged();
    setAuthenticated(false);
    setDisplayName(std::nullopt);
}

// Tries the given name, then the first word of the full name, then the email's first part, moving
// on when one is missing or yields nothing.
std::optional<QString> AuthViewModel::firstName(const std::optional<GoogleSession> &session)
{
    if (!session)
        return std::nullopt;
    if (session->givenName) {
        // Blanks and tabs only; a line break is part of the name.
        const QString &given = *session->givenName;
        qsizetype start = 0;
        qsizetype end = given.size();
        while (start < end && (given[start] == u' ' || given[start] == u'\t'))
            ++start;
        while (end > start && (given[end - 1] == u' ' || given[end - 1] == u'\t'))
            --end;
        // With two leading blanks, "Anna" and one trailing blank, start is 2 and end is 6, so four
        // characters are kept. A name of blanks only ends with start equal to end and falls
        // through.
        if (end > start)
            return given.mid(start, end - start);
    }
    if (session->name) {
        const QStringList words = session->name->split(u' ', Qt::SkipEmptyParts);
        if (!words.isEmpty())
            return words.constFirst();
    }
    if (session->email) {
        const QStringList parts = session->email->split(u'@', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            return parts.constFirst();
    }
    return std::nullopt;
}

// Like the setters below, stores the value before signalling, so a handler reads the new one.
void AuthViewModel::setAuthenticated(bool value)
{
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
}

void AuthViewModel::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void AuthViewModel::setErrorMessage(std::optional<QString> value)
{
    // An absent message and an empty one compare as different, so going from one to the other
    // signals.
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    Q_EMIT errorMessageChanged();
}

void AuthViewModel::setDeveloperEntry(bool value)
{
    if (m_developerEntry == value)
        return;
    m_developerEntry = value;
    Q_EMIT developerEntryChanged();
}

void AuthViewModel::setDisplayName(std::optional<QString> value)
{
    if (m_displayName == value)
        return;
    m_displayName = std::move(value);
    Q_EMIT displayNameChanged();
}
