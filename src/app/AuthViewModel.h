#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ChatSync;
class GoogleOAuth;
struct GoogleSession;

// The window's sign-in state and the one place its views start a sign-in or a sign-out. The
// session itself lives in GoogleOAuth; chat sync is told of every change of account. Main thread.
class AuthViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool developerEntry READ developerEntry NOTIFY developerEntryChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)

public:
    // Reads the stored session; one that expires within a minute is renewed in the background.
    // The window's owner passes GoogleOAuth::shared() and ChatSync::shared().
    AuthViewModel(GoogleOAuth &auth, ChatSync &sync, QObject *parent = nullptr);
    ~AuthViewModel() override;

    // A session exists: the window shows the chat.
    [[nodiscard]] bool isAuthenticated() const { return m_isAuthenticated; }
    // A sign-in started here is running.
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // The last failed sign-in's description; empty when none (QML shows it as plain text).
    [[nodiscard]] QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] const std::optional<QString> &error() const { return m_errorMessage; }
    // The last sign-in was a developer's: the window shows the team caption.
    [[nodiscard]] bool developerEntry() const { return m_developerEntry; }
    // The user's first name for the greeting; empty when unknown.
    [[nodiscard]] QString displayName() const { return m_displayName.value_or(QString()); }

    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void signInDeveloperWithGoogle();
    Q_INVOKABLE void signInWithMicrosoft(bool developer);
    // Ends a sign-in waiting in the browser; it ends silently, like a cancelled page.
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void signOut();

    // The name to greet: the given name, else the first word of the name, else the e-mail's
    // part before "@".
    [[nodiscard]] static std::optional<QString> firstName(const std::optional<GoogleSession> &session);

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void developerEntryChanged();
    void displayNameChanged();
    // A sign-in started here ended, successfully or not (after every field took its value).
    void signInEnded();

private:
    enum class Flavour { Google, DeveloperGoogle, Microsoft, DeveloperMicrosoft };

    QCoro::Task<> restorePreviousSignIn();
    QCoro::Task<> runSignIn(Flavour flavour);
    void signedIn(const GoogleSession &session, std::optional<bool> developer);

    void setAuthenticated(bool value);
    void setLoading(bool value);
    void setErrorMessage(std::optional<QString> value);
    void setDeveloperEntry(bool value);
    void setDisplayName(std::optional<QString> value);

    GoogleOAuth &m_auth;
    ChatSync &m_sync;
    bool m_isAuthenticated = false;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_developerEntry = false;
    std::optional<QString> m_displayName;
};
