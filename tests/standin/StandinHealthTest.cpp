// The stand-in's health address, as /doctor reads it, and a script rule standing in for it.
#include "StandinFixture.h"

#include "commands/HelpDeskReplies.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(StandinHealth, AnswersHealthyUnlessAScriptSaysOtherwise)
{
    StandinFixture standin;
    const std::optional<QUrl> health = HelpDeskReplies::healthURL(standin.url(u"/v1"_s));
    ASSERT_TRUE(health);

    StandinFixture::Reply reply = standin.get(*health);
    EXPECT_EQ(HelpDeskReplies::serverAnswered(*health, reply.status, reply.body),
              (HelpDeskReplies::Check{u"Server"_s, true, u"127.0.0.1"_s}));
    EXPECT_EQ(HelpDeskReplies::models(reply.body), (HelpDeskReplies::Check{u"Models"_s, true, u"available"_s}));

    QString problem;
    auto rules = parseScript(R"({"rules": [{"when": {"method": "GET", "path": "/health"}, "body": {"ok": false}}]})", &problem);
    ASSERT_TRUE(rules) << problem.toStdString();
    // Takes effect on the running server, so the same address gives another answer to the next
    // get.
    standin.m_server.setScript(std::move(*rules));
    reply = standin.get(*health);
    EXPECT_FALSE(HelpDeskReplies::serverAnswered(*health, reply.status, reply.body).ok);
    // The scripted body does not mention models. That gives no check at all, which is not the same
    // as a failed one.
    EXPECT_EQ(HelpDeskReplies::models(reply.body), std::nullopt);
}

} // namespace
