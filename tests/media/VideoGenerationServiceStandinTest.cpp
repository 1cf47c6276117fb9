// Video parts fetched from the stand-in server over HTTPS: jobs, links, inline clips, redirects
// to another origin, the size limit, job ids and the parts folder.
#include "media/VideoGenerationService.h"

#include "ClipMaker.h"
#include "MediaTestRoute.h"
#include "StandinFixture.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a server with a signed-in user and a real clip on disk. Tests set the server's
// script and, where needed, clipByteLimit first, then call generate(), which builds a service from
// the current values.
class VideoGenerationServiceStandinTest : public ::testing::Test
{
protected:
    // The member initialisers have run by now, so `clip` already holds its path. The check is an
    // EXPECT because a fatal ASSERT cannot be used in a constructor.
    VideoGenerationServiceStandinTest()
    {
        token = standin.signInWithGoogle().idToken;
        EXPECT_TRUE(testsupport::makeClip(clip, 20, Qt::green, Qt::red));
    }

    // Builds a new service on each call, so a limit set by a test row takes effect on the next
    // run. The route owns copies of the base and the token.
    VideoGenerationService service()
    {
        VideoGenerationService::Options options = VideoGenerationService::Options::shared();
        options.access = MediaAccess{&network, [base = standin.m_server.baseUrl().toString(),
                                                token = token](CancellationToken) { return testsupport::standinRoute(base, token); }};
        options.pollInterval = std::chrono::milliseconds(1);
        options.clipByteLimit = clipByteLimit;
        return VideoGenerationService(options);
    }

    // One 8-second Veo part: requested, fetched and returned as it came, never joined.
    testsupport::Awaited<VideoResult> generate(CancellationToken token = {})
    {
        // The service is held in a local so that it lives until the task has been awaited. The
        // `token` passed on is the cancellation parameter, which hides the sign-in token of the
        // fixture.
        auto running = service();
        return testsupport::awaitTask(
            running.generate(u"a paper boat"_s, VideoModel::Veo31Lite, 8, [](int, int) {}, std::move(token)));
    }

    // Replaces the server's script with a single rule. A failed ASSERT returns from this helper
    // alone, and the calling test goes on.
    void script(const QJsonObject &rule)
    {
        QString problem;
        const auto rules = parseScript(QJsonDocument(QJsonArray{rule}).toJson(), &problem);
        ASSERT_TRUE(rules) << problem.toStdString();
        standin.m_server.setScript(*rules);
    }

    // The rule matches the POST that asks for a part; the `video` object decides how the server
    // then hands the clip over.
    static QJsonObject videoRule(QJsonObject video)
    {
        return QJsonObject{{u"when"_s, QJsonObject{{u"method"_s, u"POST"_s}, {u"path"_s, u"/videos"_s}}},
                           {u"video"_s, video}};
    }

    QByteArray clipBytes() const
    {
        QFile file(clip);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    StandinFixture standin;
    QNetworkAccessManager network;
    QTemporaryDir folder;
    // Initialised from `folder`, so it must stay declared after it.
    QString clip = folder.filePath(u"part.mp4"_s);
    QString token;
    qint64 clipByteLimit = qint64(512) * 1024 * 1024;
};

TEST_F(VideoGenerationServiceStandinTest, ClipsArriveSafelyHoweverTheyAreHandedOver)
{
    // One row per way of handing over a clip. `limit` is in bytes: 512 << 20 is 512 MiB, ample for
    // the small test clip, while 1000 is less than the clip needs. The polled job passes through
    // 202, 429, 503 and "processing" before "Completed", so busy answers must not end it and the
    // status is matched without regard to case.
    const struct {
        const char *name;
        QJsonObject video;
        qint64 limit;
        QString error; // empty: the clip arrives
        bool fetchedElsewhere;
    } rows[] = {
        {"a job polled through its statuses",
         {{u"reply"_s, u"job"_s}, {u"polls"_s, QJsonArray{202, 429, 503, u"processing"_s, u"Completed"_s}}},
         512 << 20,
         {},
         false},
        {"a job whose content is on another origin",
         {{u"reply"_s, u"job"_s}, {u"content"_s, u"elsewhere"_s}},
         512 << 20,
         {},
         true},
        {"a link to the clip", {{u"reply"_s, u"link"_s}}, 512 << 20, {}, false},
        {"the clip inline", {{u"reply"_s, u"inline"_s}}, 512 << 20, {}, false},
        {"a job that failed",
         {{u"reply"_s, u"job"_s}, {u"polls"_s, QJsonArray{u"FAILED"_s}}, {u"error"_s, u"the scene was refused"_s}},
         512 << 20,
         u"No video came back: the scene was refused"_s,
         false},
        {"a redirect to a plain address", {{u"reply"_s, u"job"_s}, {u"content"_s, u"plain"_s}}, 512 << 20,
         u"The model did not return a video."_s, false},
        {"a clip past the size limit", {{u"reply"_s, u"job"_s}}, 1000, u"The model did not return a video."_s, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject video = row.video;
        video.insert(u"file"_s, clip);
        script(videoRule(video));
        clipByteLimit = row.limit;
        // The request log grows over the rows, so the checks below start at the first request of
        // this row.
        const qsizetype before = standin.m_server.requests().size();

        const auto result = generate();
        if (row.error.isEmpty()) {
            ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
            EXPECT_EQ(result.value->data, clipBytes());
            // The clip really lasts 2 seconds (20 frames at 10 per second); for an unjoined part
            // the result reports the length asked for.
            EXPECT_EQ(result.value->seconds, 8);
        } else {
            EXPECT_EQ(result.errorText(), row.error);
        }
        // Clips served unsigned: the token and the client's name stay with the server's origin.
        int elsewhere = 0;
        const auto &requests = standin.m_server.requests();
        for (qsizetype i = before; i < requests.size(); ++i) {
            const auto &request = requests.at(i);
            // The two origins are told apart by port, read from the end of the Host header.
            const bool otherOrigin =
                request.header("Host").endsWith(':' + QByteArray::number(standin.m_server.otherOriginUrl().port()));
            // A request to /videos on the main origin must be signed and is done here. One under
            // /clips/, or one to the other origin whatever its path, goes on to the checks that it
            // carries neither header.
            if (!request.path.startsWith(u"/clips/"_s) && !otherOrigin) {
                EXPECT_TRUE(request.hasHeader("Authorization")) << request.path.toStdString();
                continue;
            }
            EXPECT_FALSE(request.hasHeader("Authorization"));
            EXPECT_FALSE(request.hasHeader("X-Vantry-Client"));
            elsewhere += otherOrigin ? 1 : 0;
        }
        // Counting guards against a row passing because the other origin was never contacted: the
        // row with content elsewhere needs exactly one such request, the rest none.
        EXPECT_EQ(elsewhere, row.fetchedElsewhere ? 1 : 0);
    }
}

// A clip too big to arrive in one read is stopped while it streams in; that is no time-out.
TEST_F(VideoGenerationServiceStandinTest, AClipStoppedWhileItStreamsPastTheLimitIsNoVideo)
{
    QFile big(folder.filePath(u"big.mp4"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 8 MiB against the limit of 1 MiB set below, so the limit is passed long before the end. The
    // bytes need not be a real video, since the download is stopped before they matter.
    big.write(QByteArray(8 << 20, 'v'));
    // Closing flushes the data, which the server reads by file name.
    big.close();
    script(videoRule({{u"reply"_s, u"job"_s}, {u"file"_s, big.fileName()}}));
    clipByteLimit = 1 << 20;
    EXPECT_EQ(generate().errorText(), u"The model did not return a video."_s);
}

// The id from the reply becomes part of the polling address. An empty id, "." or ".." would change
// which path is meant, so no poll may follow; a slash is escaped, and "a/b" stays one segment as
// a%2Fb.
TEST_F(VideoGenerationServiceStandinTest, JobIdsFormOneSegmentOrNoRequestAtAll)
{
    const struct {
        const char *name;
        QString id;
        QByteArray path; // empty: nothing is sent for the job
    } rows[] = {
        {"empty", QString(), {}},
        {"dot", u"."_s, {}},
        {"two dots", u".."_s, {}},
        {"a slash inside", u"a/b"_s, "/videos/a%2Fb"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        script(QJsonObject{{u"when"_s, QJsonObject{{u"method"_s, u"POST"_s}, {u"path"_s, u"/videos"_s}}},
                           {u"body"_s, QJsonObject{{u"id"_s, row.id}}}});
        const qsizetype before = standin.m_server.requests().size();
        const auto result = generate();
        EXPECT_FALSE(result.ok());
        const auto &requests = standin.m_server.requests();
        // One request is the POST alone, two are the POST and a single poll. The script has no
        // rule for that GET, so the run fails in the last row too.
        ASSERT_EQ(requests.size() - before, row.path.isEmpty() ? 1 : 2);
        EXPECT_EQ(requests.at(before).path, u"/videos"_s);
        if (row.path.isEmpty()) {
            EXPECT_EQ(result.errorText(), u"This build has no OpenRouter key."_s);
        } else {
            // The raw path is compared because a decoded one would show a plain slash and hide the
            // escaping.
            EXPECT_EQ(requests.at(before + 1).rawPath, row.path);
            EXPECT_EQ(requests.at(before + 1).method, "GET");
        }
    }
}

TEST_F(VideoGenerationServiceStandinTest, PartsFolderIsPrivateAndGoesAfterEveryEnd)
{
    // True when exactly one parts folder exists, its owner has all three rights, and group and
    // others have none.
    const auto privateFolderNow = [] {
        const QStringList folders = testsupport::videoPartFolders();
        if (folders.size() != 1)
            return false;
        const QFileDevice::Permissions permissions = QFile::permissions(QDir::tempPath() + u'/' + folders.first());
        return permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && !(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                | QFile::WriteOther | QFile::ExeOther));
    };
    // The search covers the system's temporary folder, so a folder left there by another run would
    // fail the test at this point.
    ASSERT_TRUE(testsupport::videoPartFolders().isEmpty());
    const struct {
        const char *name;
        QJsonObject rule;
        bool cancel;
    } rows[] = {
        {"success", videoRule({{u"reply"_s, u"inline"_s}, {u"file"_s, clip}}), false},
        {"failure",
         {{u"when"_s, QJsonObject{{u"path"_s, u"/videos"_s}}}, {u"status"_s, 500}, {u"message"_s, u"overloaded"_s}},
         false},
        {"cancel", {{u"when"_s, QJsonObject{{u"path"_s, u"/videos"_s}}}, {u"hang"_s, true}}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject rule = row.rule;
        // The delay keeps the first two rows from finishing before the folder is looked at. The
        // cancelled row hangs, so it needs none.
        if (!row.cancel)
            rule.insert(u"delayMs"_s, 300);
        script(rule);
        CancellationToken token;
        auto running = service();
        auto task = running.generate(u"a paper boat"_s, VideoModel::Veo31Lite, 8, [](int, int) {}, token);
        // While the part is on its way the folder exists and is the user's alone.
        const qsizetype before = standin.m_server.requests().size();
        // Once the request has reached the server the run is under way, and the folder must
        // already exist.
        ASSERT_TRUE(testsupport::waitUntil([&] { return standin.m_server.requests().size() > before; }));
        EXPECT_TRUE(privateFolderNow());
        if (row.cancel)
            token.cancel();
        const auto result = testsupport::awaitTask(std::move(task));
        EXPECT_TRUE(result.finished);
        // The name is wrapped in a QByteArray to compare its text; two plain `const char *` would
        // compare addresses.
        EXPECT_EQ(result.ok(), !row.cancel && QByteArray(row.name) == "success");
        // Checked after the task has ended, since the folder has to be gone by then for success,
        // failure and cancellation alike.
        EXPECT_TRUE(testsupport::videoPartFolders().isEmpty());
    }
}

} // namespace
