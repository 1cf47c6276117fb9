#include "media/VideoGenerationService.h"

#include "MediaTestRoute.h"
#include "support/Await.h"
#include "support/FakeServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

// Gives empty bytes when the file cannot be opened, so a missing part shows up as a gap in the
// joined text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Appends the parts' bytes in list order and reports `seconds` back unchanged, so a test can
// choose the length a join claims to have made. The parameters are taken by value because a
// coroutine may outlive its caller's arguments.
QCoro::Task<double> fakeJoin(QStringList parts, QString output, double seconds)
{
    QByteArray joined;
    for (const QString &part : parts)
        joined += readAll(part);
    // The file is closed as the coroutine's body ends, so the output is complete before the
    // awaiting service goes on to read it.
    QFile file(output);
    if (file.open(QIODevice::WriteOnly))
        file.write(joined);
    co_return seconds;
}

// The prefix marks the bytes as a frame and the rest names its source: a part holding "clip-0"
// gives "frame:clip-0".
QCoro::Task<QByteArray> fakeFrame(QString file)
{
    co_return "frame:" + readAll(file);
}

// Hands the clip over inline as base64, so the part is complete with the POST and no job is
// polled.
ScriptedReply clipReply(const QByteArray &clip)
{
    return ScriptedReply::json(
        200, QJsonObject{{u"data"_s, QJsonArray{QJsonObject{{u"b64_json"_s, QString::fromLatin1(clip.toBase64())}}}}});
}

ScriptedReply errorReply(int status, const QString &message)
{
    return ScriptedReply::json(status, QJsonObject{{u"error"_s, QJsonObject{{u"message"_s, message}}}});
}

class VideoGenerationServiceTest : public ::testing::Test
{
protected:
    // One call of the join step. `keep` is the length to cut to; without a value the parts are
    // kept whole.
    struct Joined {
        QStringList parts;
        std::optional<double> keep;
    };

    VideoGenerationService service()
    {
        VideoGenerationService::Options options;
        options.access = testsupport::mediaAccessTo(network, server.baseUrl().toString());
        options.pollInterval = std::chrono::milliseconds(1);
        options.pollAttempts = pollAttempts;
        options.stitching.join = [this](QStringList parts, std::optional<double> keep, QString output,
                                        CancellationToken) {
            joins.append(Joined{parts, keep});
            // A length set by the test wins, then the length to keep, then 0. With joinedSeconds
            // at 7.5 the join reports 7.5; without it, a keep of 20 reports 20.
            return fakeJoin(parts, output, joinedSeconds.value_or(keep.value_or(0)));
        };
        options.stitching.lastFrameJPEG = [](QString file) { return fakeFrame(file); };
        return VideoGenerationService(options);
    }

    // Progress numbers are added to `parts`, which is not cleared here, so a test with two runs
    // clears it itself.
    testsupport::Awaited<VideoResult> generate(VideoModel model, int seconds, CancellationToken token = {})
    {
        auto running = service();
        return testsupport::awaitTask(running.generate(
            u"a paper boat"_s, model, seconds, [this](int current, int) { parts.append(current); }, token));
    }

    // Keeps just the requests for a part. Polls and downloads are left out, so the size of this
    // list is the number of parts asked for, retries included.
    QList<QJsonObject> partRequests() const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : server.requests()) {
            if (request.method == "POST" && request.path == u"/videos"_s)
                bodies.append(request.json().object());
        }
        return bodies;
    }

    // Gives an empty string for a body without a frame, as Qt's JSON lookups pass a missing value
    // along.
    static QString frameURL(const QJsonObject &body)
    {
        return body.value(u"frame_images"_s)[0][u"image_url"_s][u"url"_s].toString();
    }

    QNetworkAccessManager network;
    testsupport::FakeServer server;
    QList<int> parts;
    QList<Joined> joins;
    std::optional<double> joinedSeconds;
    int pollAttempts = 120;
};

// Follows a 20-second request through three parts. Each later part starts from the last frame of
// the one before it, so the requests have to go out one after another, and the join puts the clips
// together in that order.
TEST_F(VideoGenerationServiceTest, PartsFollowOneAnotherFromTheLastFrameAndAreJoined)
{
    server.onSequence("POST", u"/videos"_s, {clipReply("clip-0"), clipReply("clip-1"), clipReply("clip-2")});
    const auto result = generate(VideoModel::Veo31Lite, 20);
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();

    const QList<QJsonObject> bodies = partRequests();
    ASSERT_EQ(bodies.size(), 3);
    // Comparing the whole body also proves that the first part carries no frame.
    EXPECT_EQ(bodies[0], (QJsonObject{{u"model"_s, u"google/veo-3.1-lite"_s}, {u"prompt"_s, u"a paper boat"_s},
                                      {u"duration"_s, 8}, {u"resolution"_s, u"720p"_s}}));
    EXPECT_EQ(bodies[1][u"duration"_s].toInt(), 6);
    EXPECT_EQ(bodies[1][u"prompt"_s].toString(),
              u"Continue this video seamlessly from the given first frame, which is the last frame of the previous "
              "part. Keep the same scene, subjects, style, lighting and camera movement; do not cut, restart or "
              "introduce a new scene. This is part 2 of 3. The video: a paper boat"_s);
    // The second part carries the frame of clip-0 and the third, below, that of clip-1. A service
    // that kept reusing the first frame would fail there.
    EXPECT_EQ(frameURL(bodies[1]), u"data:image/jpeg;base64,"_s + QString::fromLatin1(QByteArray("frame:clip-0").toBase64()));
    EXPECT_EQ(bodies[1][u"frame_images"_s][0][u"frame_type"_s].toString(), u"first_frame"_s);
    EXPECT_TRUE(bodies[2][u"prompt"_s].toString().contains(u"This is part 3 of 3."_s));
    EXPECT_EQ(frameURL(bodies[2]), u"data:image/jpeg;base64,"_s + QString::fromLatin1(QByteArray("frame:clip-1").toBase64()));
    // Each request tells the length of the whole video, 20, not that of its own part.
    for (const auto &request : server.requests())
        EXPECT_EQ(request.header("X-Vantry-Video-Total"), "20");

    // 0, 1 and 2 are the parts as they start. The closing 3 equals the number of parts and belongs
    // to the join; a run without a join, as in the next test, ends at the last part's number.
    EXPECT_EQ(parts, (QList<int>{0, 1, 2, 3}));
    ASSERT_EQ(joins.size(), 1);
    EXPECT_EQ(joins[0].parts.size(), 3);
    EXPECT_EQ(joins[0].keep, 20.0);
    EXPECT_EQ(result.value->data, "clip-0clip-1clip-2");
    EXPECT_EQ(result.value->seconds, 20);
    EXPECT_EQ(result.value->shortfall, std::nullopt);
    EXPECT_TRUE(testsupport::videoPartFolders().isEmpty());
}

// Eight seconds is a length the model makes exactly, so its bytes pass through untouched. Five
// seconds also takes one part, but that clip goes through the join step with a keep of 5 to be
// cut.
TEST_F(VideoGenerationServiceTest, ExactSinglePartIsNotJoinedAndShorterOneIsCut)
{
    server.on("POST", u"/videos"_s, clipReply("eight"));
    auto result = generate(VideoModel::Veo31, 8);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(parts, QList<int>{0});
    EXPECT_TRUE(joins.isEmpty());
    EXPECT_EQ(result.value->data, "eight");
    EXPECT_EQ(result.value->seconds, 8);

    // `joins` needs no clearing, as the first run left it empty.
    parts.clear();
    result = generate(VideoModel::Veo31, 5);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(parts, (QList<int>{0, 1}));
    ASSERT_EQ(joins.size(), 1);
    EXPECT_EQ(joins[0].keep, 5.0);
    EXPECT_EQ(result.value->seconds, 5);
}

// 25 seconds take two parts, the second of 12. With no frame to start from, the continuity rests
// on the prompt, which therefore opens differently from the one for parts that carry a frame.
TEST_F(VideoGenerationServiceTest, SoraPartsNeverCarryAFrame)
{
    server.onSequence("POST", u"/videos"_s, {clipReply("a"), clipReply("b")});
    const auto result = generate(VideoModel::Sora2Pro, 25);
    ASSERT_TRUE(result.ok());
    const QList<QJsonObject> bodies = partRequests();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1][u"duration"_s].toInt(), 12);
    EXPECT_FALSE(bodies[1].contains(u"frame_images"_s));
    EXPECT_TRUE(bodies[1][u"prompt"_s].toString().startsWith(
        u"Continue directly from where the previous part of this video ended."_s));
}

TEST_F(VideoGenerationServiceTest, LaterPartFailureKeepsWhatWasMadeWhole)
{
    // The join reports a length that is not a whole number, to show how it is rounded.
    joinedSeconds = 7.5;
    server.onSequence("POST", u"/videos"_s, {clipReply("first"), errorReply(500, u"Renderer down"_s)});
    const auto result = generate(VideoModel::Veo31, 20);
    ASSERT_TRUE(result.ok());
    // The count also shows that a 500 on a part with a frame is not retried without it.
    EXPECT_EQ(partRequests().size(), 2); // the third part is never asked for
    ASSERT_EQ(joins.size(), 1);
    EXPECT_EQ(joins[0].parts.size(), 1);
    // Cutting to 20 seconds makes no sense for a video that fell short, so the join gets no length
    // to keep.
    EXPECT_EQ(joins[0].keep, std::nullopt);
    EXPECT_EQ(result.value->data, "first");
    EXPECT_EQ(result.value->seconds, 8); // 7.5 rounds away from zero
    // A shortfall does not make the run fail: the video is returned and the reason travels with
    // it.
    EXPECT_EQ(result.value->shortfall, u"Renderer down"_s);
}

// With no earlier part to return, a failure of the first one ends the run. The empty body gives no
// message, so the general text is shown.
TEST_F(VideoGenerationServiceTest, FirstPartFailureIsThrown)
{
    server.on("POST", u"/videos"_s, ScriptedReply::text(500, ""));
    const auto result = generate(VideoModel::Veo31, 20);
    ASSERT_TRUE(result.threw<VideoGenerationError>());
    EXPECT_EQ(result.errorText(), u"Video generation failed."_s);
    EXPECT_TRUE(joins.isEmpty());
    EXPECT_TRUE(testsupport::videoPartFolders().isEmpty());
}

// With 400 the requests are part 1, part 2 with its frame, part 2 without it, and part 3: four in
// all. With 402 or 403 dropping the frame would not help, so the run stops after two and keeps the
// first part with "refused" as the shortfall.
TEST_F(VideoGenerationServiceTest, RefusedFrameIsRetriedOnceWithoutItUnlessPaymentOrPermission)
{
    struct Row {
        int status;
        qsizetype requests;
        bool complete;
    };
    for (const Row row : {Row{400, 4, true}, Row{402, 2, false}, Row{403, 2, false}}) {
        SCOPED_TRACE(row.status);
        // The bodies are read from the whole log, so requests of the row before would spoil the
        // count.
        server.clearLog();
        joins.clear();
        server.onSequence("POST", u"/videos"_s,
                          {clipReply("a"), errorReply(row.status, u"refused"_s), clipReply("b"), clipReply("c")});
        const auto result = generate(VideoModel::Veo31, 20);
        ASSERT_TRUE(result.ok());
        const QList<QJsonObject> bodies = partRequests();
        ASSERT_EQ(bodies.size(), row.requests);
        if (row.complete) {
            EXPECT_TRUE(bodies[1].contains(u"frame_images"_s));
            EXPECT_FALSE(bodies[2].contains(u"frame_images"_s));
            // The retry drops the frame and keeps the prompt as it was.
            EXPECT_EQ(bodies[2][u"prompt"_s], bodies[1][u"prompt"_s]);
            EXPECT_EQ(result.value->shortfall, std::nullopt);
        } else {
            EXPECT_EQ(result.value->shortfall, u"refused"_s);
        }
    }
}

// A reply with an id and no clip starts polling. 429, 503, 202 and "in_progress" each mean to ask
// again, and "COMPLETED" ends the wait whatever its case. The content is then fetched from the
// job's own address.
TEST_F(VideoGenerationServiceTest, JobIsPolledUntilItsContentIsReady)
{
    server.on("POST", u"/videos"_s, ScriptedReply::json(202, QJsonObject{{u"id"_s, u"job-1"_s}}));
    server.onSequence("GET", u"/videos/job-1"_s,
                      {ScriptedReply::json(429, QJsonObject{}), ScriptedReply::text(503, "busy"),
                       ScriptedReply::json(202, QJsonObject{{u"status"_s, u"queued"_s}}),
                       ScriptedReply::json(200, QJsonObject{{u"status"_s, u"in_progress"_s}}),
                       ScriptedReply::json(200, QJsonObject{{u"status"_s, u"COMPLETED"_s}})});
    server.on("GET", u"/videos/job-1/content"_s, ScriptedReply{200, {{"Content-Type", "video/mp4"}}, "rendered"});
    const auto result = generate(VideoModel::Veo31, 8);
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(result.value->data, "rendered");
    EXPECT_EQ(server.requests().last().query, u"index=0"_s);
    // The content lies under the API's own address, so this download is signed, unlike a link
    // given in a reply.
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-or-own");
}

// An empty `pollReplies` stands for a job that is complete at the first poll.
struct ReplyRow {
    const char *name;
    ScriptedReply partReply;
    QList<ScriptedReply> pollReplies;
    ScriptedReply contentReply;
    QString error;
};

TEST_F(VideoGenerationServiceTest, RepliesWithoutAClipFailAsTheUserReadsThem)
{
    // Set before the service is built, and small so that the row that never completes gives up
    // after a few polls.
    pollAttempts = 3;
    const auto job = ScriptedReply::json(200, QJsonObject{{u"id"_s, u"job-2"_s}});
    const auto mp4 = ScriptedReply{200, {{"Content-Type", "video/mp4"}}, "clip"};
    const auto done = ScriptedReply::json(200, QJsonObject{{u"status"_s, u"completed"_s}});
    // Each row breaks off at a different step: the first reply, a poll, or the download. The text
    // about 10 minutes is fixed wording, as three polls 1 ms apart show. Text quoted from a reply
    // is cut at 300 characters, so the 400-character body comes back as 300.
    const ReplyRow rows[] = {
        {"not JSON", ScriptedReply::text(200, "queued, maybe"), {}, mp4, u"No video came back: queued, maybe"_s},
        {"failed job", job, {ScriptedReply::json(200, QJsonObject{{u"status"_s, u"FAILED"_s}, {u"error"_s, u"boom"_s}})},
         mp4, u"No video came back: boom"_s},
        {"poll 404", job, {errorReply(404, u"No such job"_s)}, mp4, u"No such job"_s},
        {"still rendering", job, {ScriptedReply::json(202, QJsonObject{})}, mp4,
         u"The video was still rendering after 10 minutes."_s},
        {"plain http link", ScriptedReply::json(200, QJsonObject{{u"url"_s, u"http://cdn.example/v.mp4"_s}}), {}, mp4,
         u"The model did not return a video."_s},
        {"JSON instead of a clip", job, {done},
         ScriptedReply{200, {{"Content-Type", "application/json; charset=utf-8"}}, QByteArray(400, 'x')},
         u"No video came back: "_s + QString(300, u'x')},
        {"undecodable data URL", ScriptedReply::json(200, QJsonObject{{u"output"_s, u"data:video/mp4"_s}}), {}, mp4,
         u"The model did not return a video."_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", u"/videos"_s, row.partReply);
        // Scripted anew for each row, so that no reply of an earlier row is left for this one.
        server.onSequence("GET", u"/videos/job-2"_s, row.pollReplies.isEmpty() ? QList<ScriptedReply>{done} : row.pollReplies);
        server.on("GET", u"/videos/job-2/content"_s, row.contentReply);
        const auto result = generate(VideoModel::Veo31, 8);
        ASSERT_TRUE(result.threw<VideoGenerationError>()) << result.errorText().toStdString();
        EXPECT_EQ(result.errorText(), row.error);
    }
}

// The reply holds both a link and an id, and the link wins: the two requests are the POST and the
// download.
TEST_F(VideoGenerationServiceTest, ALinkIsFetchedUnsignedAndTheJobIsNotPolled)
{
    // TLS has to be on before the link is built, because the link must be https; a plain http one
    // is refused, as the table above shows.
    ASSERT_TRUE(server.useTls());
    const QString link = server.url(u"/files/v.mp4"_s).toString();
    server.on("POST", u"/videos"_s, ScriptedReply::json(200, QJsonObject{{u"url"_s, link}, {u"id"_s, u"job-3"_s}}));
    server.on("GET", u"/files/v.mp4"_s, ScriptedReply{200, {{"Content-Type", "video/mp4"}}, "linked"});
    const auto result = generate(VideoModel::Veo31, 8);
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_EQ(result.value->data, "linked");
    ASSERT_EQ(server.requestCount(), 2);
    // The link is unsigned even though it points to the same server as the API, so the rule goes
    // by how the clip was handed over and not by the host.
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
}

TEST_F(VideoGenerationServiceTest, CancellingWhilePollingStopsWithoutAVideo)
{
    server.on("POST", u"/videos"_s, ScriptedReply::json(200, QJsonObject{{u"id"_s, u"job-4"_s}}));
    server.on("GET", u"/videos/job-4"_s, ScriptedReply::json(200, QJsonObject{{u"status"_s, u"queued"_s}}));
    CancellationToken token;
    auto running = service();
    auto task = running.generate(u"boat"_s, VideoModel::Veo31, 20, {}, token);
    // Three requests are the POST and two polls, so the token is cancelled in the middle of
    // polling.
    ASSERT_TRUE(server.waitForRequests(3));
    token.cancel();
    const auto result = testsupport::awaitTask(std::move(task));
    EXPECT_TRUE(result.threw<CancelledError>());
    // No part was finished, so there is nothing to join, and the cancellation is reported as such
    // instead of a shorter video.
    EXPECT_TRUE(joins.isEmpty());
    EXPECT_TRUE(testsupport::videoPartFolders().isEmpty());
}

// Checks the order of the sources directly: a non-empty `raw`, then `message`, then the body
// itself when it is not JSON.
TEST(VideoGenerationErrorBody, RawThenMessageThenTheWholeText)
{
    const auto body = [](const QJsonObject &error) {
        return QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson();
    };
    EXPECT_EQ(VideoGenerationService::errorMessage(
                  body({{u"message"_s, u"m"_s}, {u"metadata"_s, QJsonObject{{u"raw"_s, u"r"_s}}}})),
              u"r"_s);
    EXPECT_EQ(VideoGenerationService::errorMessage(
                  body({{u"message"_s, u"m"_s}, {u"metadata"_s, QJsonObject{{u"raw"_s, u""_s}}}})),
              u"m"_s);
    EXPECT_EQ(VideoGenerationService::errorMessage("Service Unavailable"), u"Service Unavailable"_s);
    // These bytes are not valid UTF-8, so there is no readable text and the result is empty
    // instead of garbled characters.
    EXPECT_EQ(VideoGenerationService::errorMessage("\xff\xfe"), std::nullopt);
}

} // namespace
