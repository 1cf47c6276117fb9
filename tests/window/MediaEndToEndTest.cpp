// Photo and Video mode from the real window through the real view model and media services to
// the stand-in server: the picture or the video parts come back, are joined, stored and shown.
#include "WindowView.h"

#include "../media/ClipMaker.h"
#include "../standin/StandinFixture.h"

#include "store/GeneratedImageStore.h"
#include "media/ImageGenerationService.h"
#include "media/VideoGenerationService.h"
#include "store/ChatStore.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QBuffer>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A free coroutine with its arguments by value: they are copied into its frame and stay valid
// after the caller has returned. A coroutine lambda would keep its captures in the lambda object
// instead, which may be gone when it resumes.
QCoro::Task<APIEndpoint::Route> standinRoute(QString base, QString token)
{
    co_return APIEndpoint::Route{base, token, true, false};
}

// The service is a local of this coroutine, so it lives until the awaited generation has finished.
// Returning the task of generate() directly would destroy the service while its work was still
// running.
QCoro::Task<VideoResult> makeVideo(VideoGenerationService::Options options, QString prompt, VideoModel model,
                                   int seconds, VideoGenerationService::OnPart onPart, CancellationToken token)
{
    VideoGenerationService service(std::move(options));
    auto generating = service.generate(std::move(prompt), model, seconds, std::move(onPart), std::move(token));
    co_return co_await std::move(generating);
}

class MediaEndToEndTest : public WindowViewFixture
{
protected:
    MediaEndToEndTest()
    {
        // One sign-in per test gives the token that access() puts into the route of every request.
        token = standin.signInWithGoogle().idToken;
    }

    ~MediaEndToEndTest() override
    {
        // The view goes before the state it shows, and both go before this class's own members.
        // The media handlers set in showIn() hold `this` and use `mediaNetwork`; left to the base
        // destructor, the state would outlive them.
        view.reset();
        state.reset();
    }

    MediaAccess access()
    {
        // The address and the token are copied when access() is called, but the network manager is
        // passed as a pointer. The result must therefore not be used after the fixture is gone.
        return MediaAccess{&mediaNetwork, [base = standin.m_server.baseUrl().toString(), token = token](
                                              CancellationToken) { return standinRoute(base, token); }};
    }

    // A window in that mode whose picture and video requests go to the stand-in.
    void showIn(AppMode mode)
    {
        // The old view is dropped before makeState() replaces the state behind it.
        view.reset();
        makeState();
        VideoGenerationService::Options options = VideoGenerationService::Options::shared();
        options.access = access();
        // A short interval keeps a job that is polled several times, like the first video part,
        // from slowing the test.
        options.pollInterval = 20ms;
        // The picture handler asks for access at each request, while the video handler carries a
        // copy of the options filled in above. The view model keeps both, so they must not refer
        // to locals of this method.
        vm().setMediaGeneration(MediaGeneration{
            [this](QString prompt, ImageModel model, CancellationToken run) {
                return ImageGenerationService::generate(std::move(prompt), model, std::move(run), access());
            },
            [options](QString prompt, VideoModel model, int seconds, VideoGenerationService::OnPart onPart,
                      CancellationToken run) {
                return makeVideo(options, std::move(prompt), model, seconds, std::move(onPart), std::move(run));
            }});
        vm().setMode(mode);
        show();
        // A fixed window size keeps the screenshots comparable and the count of coloured pixels
        // meaningful.
        view->resize(1000, 900);
    }

    // Types the prompt into the composer and presses Send.
    void send(const QString &prompt)
    {
        // The keys go to the window, so the field needs the focus first. toLatin1() gives 0 for
        // characters outside Latin-1, so prompts have to stay within it.
        item(u"composerField"_s)->forceActiveFocus();
        for (const QChar character : prompt)
            QTest::keyClick(view.get(), character.toLatin1());
        // Send may become enabled a moment after the last key, and a click before that would do
        // nothing. A failed ASSERT leaves just this helper, which is why helpers that use one
        // return void.
        ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"sendButton"_s)->isEnabled(); }));
        click(u"sendButton"_s);
    }

    void script(const QJsonArray &rules)
    {
        QString problem;
        const auto parsed = parseScript(QJsonDocument(rules).toJson(), &problem);
        ASSERT_TRUE(parsed) << problem.toStdString();
        standin.m_server.setScript(*parsed);
    }

    static QJsonObject videoRule(const QString &text, QJsonObject video)
    {
        // Tells the parts apart by text in the request, such as "part 2 of 3". The tests list the
        // numbered parts first and the rule without a text last, for the opening part.
        return QJsonObject{
            {u"when"_s, QJsonObject{{u"method"_s, u"POST"_s}, {u"path"_s, u"/videos"_s}, {u"text"_s, text}}},
            {u"video"_s, video}};
    }

    // The three parts of a 20-second Veo video: 8 s at 640 x 360 with a silent sound track, 6 s
    // at 320 x 180 without sound, 6 s at 640 x 360 that beeps from its first second.
    void makeParts()
    {
        // Frames are seconds times 30, so 8 seconds make 240. A tone that starts at 99 seconds
        // lies beyond the end of the clip and leaves a silent track, while no value leaves out the
        // sound altogether.
        const auto spec = [](int seconds, int width, int height, std::optional<double> toneFrom) {
            testsupport::ClipSpec clip;
            clip.frames = seconds * 30;
            clip.fps = 30;
            clip.width = width;
            clip.height = height;
            clip.h264 = true;
            clip.toneFrom = toneFrom;
            return clip;
        };
        ASSERT_TRUE(testsupport::makeClip(part(1), spec(8, 640, 360, 99.0)));
        ASSERT_TRUE(testsupport::makeClip(part(2), spec(6, 320, 180, std::nullopt)));
        ASSERT_TRUE(testsupport::makeClip(part(3), spec(6, 640, 360, 1.0)));
    }

    QString part(int number) const { return parts.filePath(u"part-%1.mp4"_s.arg(number)); }

    // The request bodies of the video parts, in order.
    QList<QJsonObject> partRequests() const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : standin.m_server.requests()) {
            // Status polls and downloads reach the same server, so just the POST requests that
            // start a part are kept.
            if (request.method == "POST" && request.path == u"/videos"_s)
                bodies.append(request.json().object());
        }
        return bodies;
    }

    // The stored rows of the open conversation's messages.
    QList<std::shared_ptr<StoredMessage>> storedMessages() const
    {
        // A conversation must be open, as its id is dereferenced. When its row is not there yet
        // the list is empty, so callers can poll this until the save has happened.
        const auto rows = vm().store().fetchConversations(*vm().currentConversationID());
        return rows.isEmpty() ? QList<std::shared_ptr<StoredMessage>>() : rows.constFirst()->orderedMessages();
    }

    StandinFixture standin;
    QNetworkAccessManager mediaNetwork;
    QTemporaryDir parts;
    QString token;
};

} // namespace

TEST_F(MediaEndToEndTest, APhotoModePictureIsStoredSavedAndDrawn)
{
    QImage picture(200, 120, QImage::Format_RGB32);
    picture.fill(QColor(240, 120, 20));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // The spaces and the line break around the text are there on purpose: the reply is expected
    // trimmed to "An orange card.".
    const QJsonObject message{
        {u"role"_s, u"assistant"_s},
        {u"content"_s, u"  An orange card.\n"_s},
        {u"images"_s, QJsonArray{QJsonObject{
                          {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64())}}}}}}};
    // The rule also requires the model's name, so a request for a different picture model would
    // not get this answer.
    script({QJsonObject{{u"when"_s, QJsonObject{{u"path"_s, u"/chat/completions"_s},
                                                {u"model"_s, rawValue(ImageModel::NanoBanana2)}}},
                        {u"body"_s, QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}}}}});
    showIn(AppMode::Photo);
    send(u"An orange card"_s);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading() && vm().messages().size() == 2; }, 30s));
    EXPECT_FALSE(vm().errorMessage().has_value());
    const ChatMessage reply = vm().messages().at(1);
    EXPECT_EQ(reply.content, u"An orange card."_s);
    ASSERT_TRUE(reply.imageFilename);
    // The file must hold exactly the bytes that were sent; a picture decoded and encoded again
    // could differ.
    EXPECT_EQ(GeneratedImageStore::read(*reply.imageFilename), png);
    // The stored row is awaited on its own, because the message list can show the reply before the
    // database has it.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedMessages();
        return rows.size() == 2 && rows.at(1)->imageFilename() == reply.imageFilename;
    }));

    // Drawn in the reply.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        auto *save = item(u"saveImageButton"_s);
        return save && save->isVisible();
    }));
    const QImage shot = shoot(u"media-photo-reply-dark"_s);
    // Every second pixel in both directions is looked at, a quarter of them all. The 200 x 120
    // picture drawn at its own size would give about 6000 hits, so a threshold of 1000 leaves room
    // for scaling, and a tolerance of under 12 per channel allows for small colour shifts.
    int orange = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            orange += std::abs(c.red() - 240) < 12 && std::abs(c.green() - 120) < 12 && std::abs(c.blue() - 20) < 12;
        }
    EXPECT_GT(orange, 1000);
}

TEST_F(MediaEndToEndTest, AVideoInPartsIsJoinedStoredOnceAndPlaysForItsLength)
{
    makeParts();
    // Each part comes back in a different way: a job to poll, a direct link, and a job whose
    // content lies elsewhere. The 429 and 503 among the polls of the first part must not end the
    // run.
    script({videoRule(u"part 3 of 3"_s, {{u"reply"_s, u"job"_s}, {u"polls"_s, QJsonArray{202, u"completed"_s}},
                                         {u"file"_s, part(3)}}),
            videoRule(u"part 2 of 3"_s, {{u"reply"_s, u"link"_s}, {u"file"_s, part(2)}}),
            videoRule(QString(), {{u"reply"_s, u"job"_s},
                                  {u"polls"_s, QJsonArray{202, 429, 503, u"processing"_s, u"completed"_s}},
                                  {u"content"_s, u"elsewhere"_s},
                                  {u"file"_s, part(1)}})});
    showIn(AppMode::Video);
    vm().setSelectedVideoModel(VideoModel::Veo31Lite);
    // The progress entry that runs at each change.
    QList<int> running;
    // Notes the running entry at every change. The exact list 0, 1, 2, 3 expected below means that
    // each entry is seen running once, in order, with no repeated signal.
    QObject::connect(&vm(), &ChatViewModel::videoActivityChanged, &vm(), [&] {
        if (!vm().videoActivity())
            return;
        for (const auto &task : vm().videoActivity()->tasks) {
            if (task.state == AgentActivity::TaskEntry::State::Running)
                running.append(task.id);
        }
    });
    send(u"A paper boat on a pond"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return find(u"videoSheet"_s)->property("opened").toBool(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"lengthField"_s)->hasActiveFocus(); }));
    // Selecting all and deleting clears the length already in the field; otherwise "20" would be
    // added to it.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), '2');
    QTest::keyClick(view.get(), '0');
    click(u"makeVideoButton"_s);

    // The wait is long because real clips are fetched, joined and encoded here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading() && vm().messages().size() == 2; }, 90s));
    EXPECT_FALSE(vm().errorMessage().has_value()) << vm().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(running, (QList<int>{0, 1, 2, 3}));

    // Three parts, the later two from the last frame before them and numbered.
    const QList<QJsonObject> bodies = partRequests();
    ASSERT_EQ(bodies.size(), 3);
    // The opening part has no earlier frame to start from, so its request must carry none.
    EXPECT_FALSE(bodies.at(0).contains(u"frame_images"_s));
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(bodies.at(i).value(u"frame_images"_s)[0][u"image_url"_s][u"url"_s].toString().startsWith(
            u"data:image/jpeg;base64,"_s));
        EXPECT_TRUE(bodies.at(i).value(u"prompt"_s).toString().contains(u"This is part %1 of 3."_s.arg(i + 1)));
    }

    // One file, in the media folder only, 20 s long at the first part's size, its beep in step.
    const ChatMessage reply = vm().messages().at(1);
    ASSERT_TRUE(reply.videoFilename);
    const QString file = *GeneratedImageStore::filePath(*reply.videoFilename);
    const auto facts = testsupport::probeClip(file);
    ASSERT_TRUE(facts);
    // The parts of 8, 6 and 6 seconds add up to 20, and the tolerance is one frame at 30 frames a
    // second.
    EXPECT_NEAR(facts->videoSeconds, 20.0, 1.0 / 30);
    EXPECT_EQ(QSize(facts->width, facts->height), QSize(640, 360));
    EXPECT_EQ(facts->damaged, 0);
    ASSERT_TRUE(facts->firstSoundAt);
    // The beep starts one second into the third part, at 8 + 6 + 1 = 15 seconds. If the soundless
    // second part added no silence to the track, it would be heard at 9.
    EXPECT_NEAR(*facts->firstSoundAt, 15.0, 0.05);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedMessages();
        return rows.size() == 2 && rows.at(1)->videoFilename() == reply.videoFilename;
    }));
    // The row keeps the file name alone. Video bytes in the row or in the database's external
    // folder would store the same video twice.
    EXPECT_EQ(storedMessages().at(1)->videoData(), std::nullopt);
    EXPECT_TRUE(QDir(persistence->container().externalFolder()).entryList(QDir::Files).isEmpty());

    // The window's player reads it for its length.
    QQuickItem *player = nullptr;
    // The player is looked up again at each try, since it appears only once the reply is laid out.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        player = item(u"videoPlayer"_s);
        return player && player->isVisible();
    }));
    QObject *media = player->findChild<QObject *>(u"videoMediaPlayer"_s);
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return media->property("duration").toLongLong() > 0; }, 15s));
    // The duration is in milliseconds, and 34 is one frame at 30 a second, rounded up.
    EXPECT_NEAR(media->property("duration").toLongLong(), 20000, 34);
    shoot(u"media-video-reply-dark"_s);
}

TEST_F(MediaEndToEndTest, AFailingLastPartGivesTheShorterVideoAndSaysWhy)
{
    makeParts();
    // The third part fails outright while the two before it arrive inline, so 14 seconds of video
    // exist when the error comes.
    script({QJsonObject{{u"when"_s, QJsonObject{{u"path"_s, u"/videos"_s}, {u"text"_s, u"part 3 of 3"_s}}},
                        {u"status"_s, 500},
                        {u"message"_s, u"the render farm is full"_s}},
            videoRule(u"part 2 of 3"_s, {{u"reply"_s, u"inline"_s}, {u"file"_s, part(2)}}),
            videoRule(QString(), {{u"reply"_s, u"inline"_s}, {u"file"_s, part(1)}})});
    showIn(AppMode::Video);
    vm().setSelectedVideoModel(VideoModel::Veo31Lite);
    send(u"A paper boat on a pond"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return find(u"videoSheet"_s)->property("opened").toBool(); }));
    // Gives the length to the view model directly; typing it into the sheet is covered by the test
    // above.
    vm().makeVideo(20);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading() && vm().messages().size() == 2; }, 90s));
    // Three requests in all mean that the failed part was asked for once and not tried again.
    EXPECT_EQ(partRequests().size(), 3);
    EXPECT_EQ(vm().errorMessage(), u"The video came out 14 seconds instead of 20: a later part could not be made "
                                   "(the render farm is full)."_s);
    const ChatMessage reply = vm().messages().at(1);
    ASSERT_TRUE(reply.videoFilename);
    const auto facts = testsupport::probeClip(*GeneratedImageStore::filePath(*reply.videoFilename));
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->videoSeconds, 14.0, 1.0 / 30);
    shoot(u"media-video-shortfall-dark"_s);
}
