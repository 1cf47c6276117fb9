#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// One device as a process of its own: vantry-syncdriver in fresh XDG folders, on its own session
// bus with its own unlocked key store, signed in as the stand-in's Google test user. Steps go in
// as JSON lines and each answer is awaited.
class SyncDriverProcess final
{
public:
    struct Setup {
        // The server address the device uses (a relay's).
        QString server;
        // The stand-in's certificate (PEM file) and the application's Google client id.
        QString certificate;
        QString googleClientId;
        // A clock offset for faketime ("-30s"); none: the machine's clock.
        std::optional<QString> clockOffset;
    };

    explicit SyncDriverProcess(const Setup &setup);
    ~SyncDriverProcess();

    // Whether it came up signed in; its standard error is printed when not.
    [[nodiscard]] bool isReady() const { return m_ready; }
    // How far its clock was ahead of this process's when it came up, in ms (behind: negative).
    [[nodiscard]] qint64 clockLead() const { return m_clockLead; }
    // Runs one step and gives its answer; fails the test (and answers "ok": false) when the step
    // fails or no answer comes.
    QJsonObject step(QJsonObject step);

    // Runs a step that kills the process on purpose (a delete's "stopAt") and waits for its end;
    // true when it ended without answering.
    bool stepUntilKilled(QJsonObject step);
    // Starts the device again on its own files and key store, as the application starts after a
    // crash; true when it came up signed in.
    bool restart();

    // Shorthands for the steps.
    QString newChat(const QString &title, const QStringList &texts, const QString &kind = QStringLiteral("chat"));
    QString addTurn(const QString &chat, const QString &text);
    void sync() { step({{QStringLiteral("step"), QStringLiteral("sync")}}); }
    // The conversation as the dump shows it; an empty object when it is not here.
    [[nodiscard]] QJsonObject chat(const QString &id);
    [[nodiscard]] QJsonArray chats();

private:
    void start();
    void readAnswers();

    Setup m_setup;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_partial;
    QList<QJsonObject> m_answers;
    bool m_ready = false;
    // Killed by a step and not started again: its end is no failure.
    bool m_killed = false;
    qint64 m_clockLead = 0;
};
