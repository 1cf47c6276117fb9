/*
 * Drives a child process over its standard input and output: a step goes out as one line of JSON,
 * and the lines that come back queue up until the waiting step takes the first. The constructor
 * makes the folders and connects the reader before start() launches the program, whose first line
 * is a greeting and not an answer. Only their order ties answers to steps, so one step runs at a
 * time. Once stepUntilKilled() has seen the process end, restart() launches it again in the same
 * folders.
 */
#include "SyncDriverProcess.h"

#include "support/Await.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

SyncDriverProcess::SyncDriverProcess(const Setup &setup)
    : m_setup(setup)
{
    for (const char *folder : {"config", "data", "cache", "state", "runtime"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    // Mode 0700: the XDG rules require a runtime folder that only its owner can enter.
    QFile::setPermissions(m_home.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Connected here and not in start(), since restart() reuses the same QProcess and would
    // otherwise add a reader each time.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readAnswers(); });
    start();
}

void SyncDriverProcess::start()
{
    const Setup &setup = m_setup;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, m_home.filePath(u"cache"_s));
    environment.insert(u"XDG_STATE_HOME"_s, m_home.filePath(u"state"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
    environment.insert(u"PROXY_BASE_URL"_s, setup.server);
    environment.insert(u"VANTRY_STANDIN_CA"_s, setup.certificate);
    environment.insert(u"GoogleClientID"_s, setup.googleClientId);
    // The inherited address would lead the child to the session bus of whoever runs the tests;
    // dbus-run-session sets a new one.
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

    // A session bus and an unlocked keyring of its own, then the driver, under faketime if asked.
    QStringList command{u"--"_s, u"sh"_s, u"-c"_s,
                        u"printf driver-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                        "&& exec \"$@\""_s,
                        u"sh"_s};
    if (setup.clockOffset) {
        // The sanitizer's runtime then is not the first library loaded; the clocks that time
        // waits keep running true.
        environment.insert(u"ASAN_OPTIONS"_s,
                           environment.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
        environment.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
        // Words added to the command become the shell's "$@", as the last "sh" above fills $0.
        // With "-30s" the shell ends up running faketime -f -30s followed by the driver.
        command << u"faketime"_s << u"-f"_s << *setup.clockOffset;
    }
    command << QString::fromUtf8(VANTRY_SYNCDRIVER_EXECUTABLE) << u"--sign-in"_s
            // Rounds run when a step asks; deletions still start one, as they do in the application.
            << u"--push-delay-ms"_s << u"3600000"_s;
    m_process.setProcessEnvironment(environment);
    // Standard error goes to the test's own output, which leaves standard output to the answers.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"dbus-run-session"_s, command);
    // Waiting for the process's end too means that a failed launch does not use up the whole
    // waiting time.
    const bool answered = testsupport::waitUntil(
        [this] { return !m_answers.isEmpty() || m_process.state() == QProcess::NotRunning; });
    m_ready = answered && !m_answers.isEmpty() && m_answers.first().value(u"ready"_s).toBool()
        && !m_answers.first().value(u"account"_s).toString().isEmpty();
    // The greeting leaves the queue even when it reports a failure, or the first step would take
    // it as its answer. The lead includes the line's travel time: at "-30s" and 5 ms on the way it
    // is -30005.
    if (!m_answers.isEmpty())
        m_clockLead = m_answers.takeFirst().value(u"now"_s).toInteger() - QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(m_ready) << "the sync driver did not come up signed in";
}

SyncDriverProcess::~SyncDriverProcess()
{
    if (m_killed)
        return;
    // The end of its input ends it.
    m_process.closeWriteChannel();
    if (!testsupport::waitUntil([this] { return m_process.state() == QProcess::NotRunning; })) {
        // A killed process counts as CrashExit, so the check of the exit status below then fails
        // the test.
        m_process.kill();
        m_process.waitForFinished();
    }
    // A crash, or a sanitizer's finding at exit, fails the test that ran it.
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    // dbus-run-session hands on its program's exit code, or 128 plus the signal's number, so a
    // driver that crashed shows here.
    EXPECT_EQ(m_process.exitCode(), 0);
}

void SyncDriverProcess::readAnswers()
{
    // A read can end in the middle of a line. After {"ok":tr nothing is queued; the rest, ue} and
    // a line break, completes the answer.
    m_partial.append(m_process.readAllStandardOutput());
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        // A line that is not a JSON object is dropped, and a step waiting for it goes on waiting.
        if (document.isObject())
            m_answers.append(document.object());
    }
}

QJsonObject SyncDriverProcess::step(QJsonObject step)
{
    if (!m_ready)
        return {{u"ok"_s, false}};
    // Compact JSON holds no line break of its own, so the one added here marks the end of the
    // step.
    m_process.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
    const bool answered = testsupport::waitUntil(
        [this] { return !m_answers.isEmpty() || m_process.state() == QProcess::NotRunning; });
    if (!answered || m_answers.isEmpty()) {
        ADD_FAILURE() << "no answer to " << QJsonDocument(step).toJson(QJsonDocument::Compact).toStdString();
        return {{u"ok"_s, false}};
    }
    const QJsonObject answer = m_answers.takeFirst();
    EXPECT_TRUE(answer.value(u"ok"_s).toBool()) << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    return answer;
}

bool SyncDriverProcess::stepUntilKilled(QJsonObject step)
{
    if (!m_ready)
        return false;
    m_process.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
    // On a timeout m_killed stays false, so the destructor still ends the process and checks how
    // it went.
    if (!testsupport::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }))
        return false;
    m_killed = true;
    m_ready = false;
    // A queued answer means the step ran to its end instead of being cut short. Either way the
    // device takes no more steps until restart().
    return m_answers.isEmpty() && m_process.exitCode() != 0;
}

bool SyncDriverProcess::restart()
{
    if (m_process.state() != QProcess::NotRunning)
        return false;
    // start() takes the first queued line as the greeting, so nothing of the former run may be
    // left, not even half a line.
    m_answers.clear();
    m_partial.clear();
    m_killed = false;
    start();
    return m_ready;
}

QString SyncDriverProcess::newChat(const QString &title, const QStringList &texts, const QString &kind)
{
    return step({{u"step"_s, u"new"_s}, {u"title"_s, title}, {u"texts"_s, QJsonArray::fromStringList(texts)},
                 {u"kind"_s, kind}})
        .value(u"chat"_s)
        .toString();
}

QString SyncDriverProcess::addTurn(const QString &chat, const QString &text)
{
    return step({{u"step"_s, u"add"_s}, {u"chat"_s, chat}, {u"text"_s, text}}).value(u"message"_s).toString();
}

QJsonArray SyncDriverProcess::chats()
{
    return step({{u"step"_s, u"dump"_s}}).value(u"chats"_s).toArray();
}

QJsonObject SyncDriverProcess::chat(const QString &id)
{
    // Each call asks for a new dump, so the result is a snapshot that later steps do not change.
    for (const QJsonValue &chat : chats()) {
        if (chat.toObject().value(u"id"_s).toString() == id)
            return chat.toObject();
    }
    return {};
}
