#pragma once

#include "../standin/StandinFixture.h"

#include "support/Await.h"
#include "team/DeveloperWorkspaceModel.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

// Takes the URLs the application opens in the browser, for the life of the object.
class OpenedUrls final : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The workspace model of a user signed in at the stand-in, with the stand-in's script.
class WorkspaceFixture : public StandinFixture
{
public:
    WorkspaceFixture()
        : signIn(userSession())
    {
        model = makeModel();
    }

    // The stand-in's Google user, with the account id its token names.
    [[nodiscard]] GoogleSession userSession()
    {
        GoogleSession session = sessionOf(signInWithGoogle());
        session.userID = claims(session.idToken.value_or(QString())).value(QStringLiteral("sub")).toString();
        return session;
    }

    // The stand-in names its own pages by its address, 127.0.0.1.
    [[nodiscard]] std::unique_ptr<DeveloperWorkspaceModel> makeModel(const QString &authPagesHost = QStringLiteral("127.0.0.1"))
    {
        return std::make_unique<DeveloperWorkspaceModel>(
            DeveloperWorkspaceModel::Services{&m_network, &signIn, m_server.baseUrl().toString(), authPagesHost, nullptr, {}});
    }

    // Scripts the workspace part of the stand-in; fails the test when the text does not read.
    void script(const QByteArray &dev)
    {
        QString problem;
        auto parsed = parseDevScript(R"({"dev": )" + dev + "}", &problem);
        ASSERT_TRUE(parsed) << problem.toStdString();
        m_server.setDevScript(std::move(*parsed));
    }
    // Scripts reply rules as the stand-in's script file has them.
    void rules(const QByteArray &rules)
    {
        QString problem;
        auto parsed = parseScript(rules, &problem);
        ASSERT_TRUE(parsed) << problem.toStdString();
        m_server.setScript(std::move(*parsed));
    }

    // Runs one action through perform() and waits for it to end.
    void perform(std::function<QCoro::Task<>()> action)
    {
        model->perform(std::move(action));
        ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    }

    // The requests to "/dev" routes so far.
    [[nodiscard]] QList<httpkit::RecordedRequest> devRequests() const
    {
        QList<httpkit::RecordedRequest> found;
        for (const auto &request : m_server.requests()) {
            if (request.path.startsWith(QStringLiteral("/dev")))
                found.append(request);
        }
        return found;
    }

    GoogleOAuth signIn;
    std::unique_ptr<DeveloperWorkspaceModel> model;
};
