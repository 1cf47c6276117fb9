/*
 * Drives picture and video requests through the chat with fake generators. The fixture installs
 * callbacks that log what was asked, wait on a shared gate and then return a prepared result or
 * throw. A test that wants to look at the chat in the middle of a run shuts the gate before
 * starting the request and releases it afterwards. Videos take an extra step: askForVideoLength
 * opens the length sheet, makeVideo starts the run, and the reported parts become the
 * videoActivity that the fixture samples.
 */
#include "ChatFixture.h"

#include "store/GeneratedImageStore.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using State = AgentActivity::TaskEntry::State;

namespace {

// Holds a fake media call until the test lets it go; the call does not watch its token.
struct Gate {
    Notifier changed;
    // Open from the start, so a test that does not care about timing gets its result without
    // calling release().
    bool open = true;
    void release()
    {
        // Set before notifying: a waiter that resumes inside notify() tests this flag again and
        // would go back to waiting if it were still false.
        open = true;
        changed.notify();
    }
};

// The parameters are taken by value because a coroutine keeps its own copies while suspended; the
// shared pointer keeps the gate alive for as long as the call waits.
QCoro::Task<GeneratedPicture> fakePicture(std::shared_ptr<Gate> gate, GeneratedPicture picture,
                                          std::exception_ptr error)
{
    while (!gate->open)
        co_await gate->changed.wait();
    // An empty exception_ptr tests as false and means success. Otherwise the error is thrown
    // inside the coroutine and reaches whoever awaits the task.
    if (error)
        std::rethrow_exception(error);
    co_return picture;
}

QCoro::Task<GeneratedPicture> stoppablePicture(CancellationToken token)
{
    // An hour is far longer than the test waits, so the run can end in time only through the
    // token.
    co_await sleepFor(std::chrono::hours(1), token);
    co_return GeneratedPicture{};
}

class ChatMediaTest : public ChatFixture
{
protected:
    // Picture requests answer with `picture` (or throw `error`) once the gate is open.
    ChatViewModel &withPictures(GeneratedPicture picture, std::exception_ptr error = {})
    {
        ChatViewModel &chat = make();
        MediaGeneration media;
        // Picture and error are copied because the callback outlives this function's arguments.
        // The gate is reached through this at call time, so a test may still shut it after
        // installing the callbacks.
        media.image = [this, picture, error](QString prompt, ImageModel model, CancellationToken) {
            asked.append({prompt, model});
            return fakePicture(gate, picture, error);
        };
        media.video = [this](QString, VideoModel model, int seconds, VideoGenerationService::OnPart onPart,
                             CancellationToken) {
            videoAsked.append({model, seconds});
            // Parts are reported before the gate is awaited, with a snapshot of the activity after
            // each one: videoParts {0, 1, 2, 3} gives four entries in progress, index for index.
            for (const int part : std::as_const(videoParts)) {
                onPart(part, 0);
                // The qualifier is needed: the parameter called model is the video model and hides
                // the fixture's member, which is the chat.
                progress.append(this->model->videoActivity());
            }
            return fakeVideo(gate, video);
        };
        chat.setMediaGeneration(media);
        return chat;
    }

    static QCoro::Task<VideoResult> fakeVideo(std::shared_ptr<Gate> gate, VideoResult result)
    {
        while (!gate->open)
            co_await gate->changed.wait();
        co_return result;
    }

    void awaitRunEnd(ChatViewModel &chat)
    {
        // A failed ASSERT leaves only this helper, so after a timeout the calling test still goes
        // on to its own checks.
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    QList<std::pair<QString, ImageModel>> asked;
    QList<std::pair<VideoModel, int>> videoAsked;
    // Part indexes the fake reports, in order; an index equal to the number of parts stands for
    // the joining step.
    QList<int> videoParts;
    // Bytes, length in seconds, and the reason for a shortfall, which is empty when the whole
    // video was made.
    VideoResult video{"mp4-bytes", 20, std::nullopt};
    QList<std::optional<AgentActivity>> progress;
};

TEST_F(ChatMediaTest, PictureRepliesCarryTheCaptionOrNothing)
{
    struct Row {
        const char *name;
        std::optional<QString> caption;
        QString content;
    };
    // Without a caption the reply is still posted, with empty text, because it carries the
    // picture.
    for (const Row &row : {Row{"caption", u"A fox in snow."_s, u"A fox in snow."_s}, Row{"no caption", {}, u""_s}}) {
        SCOPED_TRACE(row.name);
        // Both rows share one fixture, so requests logged by the first would otherwise be counted
        // in the second.
        asked.clear();
        ChatViewModel &chat = withPictures(GeneratedPicture{"png-bytes", row.caption});
        chat.setInputText(u"a fox"_s);
        // Shut before the request starts, so that the loading state, the running task and the
        // emptied input can be seen before the reply exists.
        gate->open = false;
        chat.generateImage(u"a fox"_s);
        EXPECT_TRUE(chat.isLoading());
        EXPECT_TRUE(chat.runningTask());
        EXPECT_TRUE(chat.inputText().isEmpty());
        gate->release();
        awaitRunEnd(chat);

        ASSERT_EQ(asked.size(), 1);
        // The test picks no image model, so this is the default.
        EXPECT_EQ(asked[0].second, ImageModel::NanoBanana2);
        ASSERT_EQ(chat.messages().size(), 2);
        EXPECT_EQ(chat.messages()[0].content, u"a fox"_s);
        const ChatMessage &reply = chat.messages()[1];
        EXPECT_EQ(reply.role, MessageRole::Assistant);
        EXPECT_EQ(reply.content, row.content);
        EXPECT_EQ(reply.respondingModel, std::nullopt);
        ASSERT_TRUE(reply.imageFilename);
        EXPECT_TRUE(reply.imageFilename->endsWith(u".png"_s));
        EXPECT_EQ(GeneratedImageStore::read(*reply.imageFilename), QByteArray("png-bytes"));
        EXPECT_FALSE(chat.runningTask());
        // Saved with the conversation.
        const auto stored = chat.store().conversation(*chat.currentConversationID());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->messages.size(), 2);
    }
}

TEST_F(ChatMediaTest, PictureFailuresAndStopAreReportedNotPosted)
{
    ChatViewModel &chat = withPictures({}, std::make_exception_ptr(ImageGenerationError(
                                               ImageGenerationError::NoImageReturned{u"I can't draw that."_s})));
    chat.generateImage(u"a fox"_s);
    awaitRunEnd(chat);
    EXPECT_EQ(chat.errorMessage(), u"No image came back: I can't draw that."_s);
    EXPECT_EQ(chat.messages().size(), 1);

    MediaGeneration stoppable;
    // This fake ignores the gate and passes the token on, which makes stopRun() the only thing
    // that ends it here.
    stoppable.image = [](QString, ImageModel, CancellationToken token) { return stoppablePicture(token); };
    chat.setMediaGeneration(stoppable);
    chat.generateImage(u"another fox"_s);
    ASSERT_TRUE(chat.isLoading());
    chat.stopRun();
    awaitRunEnd(chat);
    EXPECT_EQ(chat.errorMessage(), u"Stopped."_s);
    // Two prompts and no replies: neither the failure nor the stop added a message, each only set
    // the error text.
    EXPECT_EQ(chat.messages().size(), 2);
}

TEST_F(ChatMediaTest, PictureForAConversationLeftBehindLandsThereAndItsErrorIsNotShown)
{
    gate->open = false;
    ChatViewModel &chat = withPictures(GeneratedPicture{"png", u"Done."_s});
    const Conversation other = stored({said(u"elsewhere"_s)});
    chat.generateImage(u"a fox"_s);
    // Read after the request, since starting it is what creates the conversation; nothing was
    // selected before.
    const auto origin = chat.currentConversationID();
    ASSERT_TRUE(origin);
    chat.select(other.id);
    gate->release();
    awaitRunEnd(chat);
    // The open conversation keeps its single message, while the one left behind gets prompt and
    // reply.
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.errorMessage(), std::nullopt);
    const auto first = chat.store().conversation(*origin);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->messages.size(), 2);
    EXPECT_EQ(first->messages[1].content, u"Done."_s);

    // A failure of such a request is not shown in the conversation now open.
    gate->open = false;
    // The gate had to be shut again because release() leaves it open; otherwise the failure could
    // arrive before the switch to a new chat. The second member, the video callback, stays empty.
    chat.setMediaGeneration(MediaGeneration{
        [this](QString, ImageModel, CancellationToken) {
            return fakePicture(gate, {}, std::make_exception_ptr(ImageGenerationError(ImageGenerationError::NotConfigured{})));
        },
        {}});
    chat.generateImage(u"a cat"_s);
    chat.newChat();
    gate->release();
    awaitRunEnd(chat);
    EXPECT_EQ(chat.errorMessage(), std::nullopt);
}

TEST_F(ChatMediaTest, LengthSheetKeepsThePromptAndRefusesLengthsOutsideOneToThirty)
{
    ChatViewModel &chat = withPictures({});
    chat.setInputText(u"waves at dusk"_s);
    chat.setErrorMessage(u"old notice"_s);
    // Asking for a length starts nothing: the prompt is copied to the sheet, the input keeps its
    // text in case the sheet is closed, and the old notice is cleared.
    chat.askForVideoLength(u"waves at dusk"_s);
    ASSERT_TRUE(chat.pendingVideo());
    EXPECT_EQ(chat.pendingVideo()->prompt, u"waves at dusk"_s);
    EXPECT_EQ(chat.inputText(), u"waves at dusk"_s);
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.isLoading());
    EXPECT_EQ(chat.errorMessage(), std::nullopt);

    const QString refusal = u"Type a whole number of seconds from 1 to 30."_s;
    // No number at all, and the two values just outside the range of 1 to 30, all get the same
    // refusal.
    for (const std::optional<int> seconds : {std::optional<int>(), std::optional<int>(0), std::optional<int>(31)}) {
        const VideoLength::Verdict verdict = chat.videoVerdict(seconds);
        EXPECT_FALSE(verdict.allowed());
        EXPECT_EQ(verdict.refusal, refusal);
    }
    EXPECT_EQ(chat.videoVerdict(1).plan, VideoLength::plan(1, VideoModel::Veo31Lite));
    // The plan follows the model picked at the time of the call, so the same sheet can give
    // another plan after a change of model.
    chat.setSelectedVideoModel(VideoModel::Sora2Pro);
    EXPECT_EQ(chat.videoVerdict(30).plan, VideoLength::plan(30, VideoModel::Sora2Pro));

    // A refused length leaves the sheet open for another try and starts no run.
    chat.makeVideo(31);
    EXPECT_TRUE(chat.pendingVideo());
    EXPECT_FALSE(chat.isLoading());
    chat.setPendingVideo(std::nullopt);
    EXPECT_EQ(chat.inputText(), u"waves at dusk"_s);
    chat.makeVideo(10); // no sheet, no video
    EXPECT_TRUE(videoAsked.isEmpty());
}

TEST_F(ChatMediaTest, ProgressListsPartsAndTheJoining)
{
    // Three parts of 8, 8 and 4 seconds add up to 20, which gives the ranges 0–8, 8–16 and 16–20
    // in the rows below.
    const VideoLength::Plan plan{{8, 8, 4}, 20};
    // Index 1 is the part being made: the one before it is done, and later parts and the joining
    // are pending.
    const auto activity = ChatViewModel::videoProgress(plan, VideoModel::Veo31Fast, 1);
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->step, 1);
    EXPECT_TRUE(activity->entries.isEmpty());
    EXPECT_EQ(activity->tasksTitle, u"Vor"_s);
    const QList<AgentActivity::TaskEntry> expected{
        {0, u"Veo 3.1 Fast"_s, AIProvider::Google, u"Part 1 · 0–8 s"_s, State::Done},
        {1, u"Veo 3.1 Fast"_s, AIProvider::Google, u"Part 2 · 8–16 s, continuing part 1"_s, State::Running},
        {2, u"Veo 3.1 Fast"_s, AIProvider::Google, u"Part 3 · 16–20 s, continuing part 2"_s, State::Pending},
        {3, u"Vantry"_s, AIProvider::OpenRouter, u"Joining into one 20-second video"_s, State::Pending},
    };
    EXPECT_EQ(activity->tasks, expected);

    // Index 3 equals the number of parts, so all of them are done and the joining row is running.
    const auto joining = ChatViewModel::videoProgress(plan, VideoModel::Veo31Fast, 3);
    ASSERT_TRUE(joining);
    QList<State> states;
    for (const auto &task : joining->tasks)
        states.append(task.state);
    EXPECT_EQ(states, (QList<State>{State::Done, State::Done, State::Done, State::Running}));

    // A single part has nothing to join or to list, so there is no activity.
    EXPECT_EQ(ChatViewModel::videoProgress(VideoLength::Plan{{8}, 8}, VideoModel::Veo31, 0), std::nullopt);
}

TEST_F(ChatMediaTest, VideoShowsItsPartsAndReportsAShortfallAfterTheReply)
{
    ChatViewModel &chat = withPictures({});
    chat.setSelectedVideoModel(VideoModel::Veo31);
    // A 20-second plan has three parts here, 0 to 2, and 3 reports the joining.
    videoParts = {0, 1, 2, 3};
    // The service delivers 14 of the 20 seconds together with a reason. The video is still posted,
    // and the shortfall becomes the error text.
    video = VideoResult{"mp4", 14, u"Video generation failed."_s};
    chat.setInputText(u"a paper boat"_s);
    chat.askForVideoLength(u"a paper boat"_s);
    chat.makeVideo(20);
    EXPECT_FALSE(chat.pendingVideo());
    EXPECT_TRUE(chat.inputText().isEmpty());
    awaitRunEnd(chat);

    ASSERT_EQ(videoAsked.size(), 1);
    EXPECT_EQ(videoAsked[0], (std::pair{VideoModel::Veo31, 20}));
    ASSERT_EQ(progress.size(), 4);
    // The snapshots are optional, so each is asserted before it is dereferenced.
    ASSERT_TRUE(progress[1]);
    EXPECT_EQ(progress[1]->tasks[1].state, State::Running);
    EXPECT_EQ(progress[1]->tasks[1].modelName, u"Veo 3.1"_s);
    ASSERT_TRUE(progress[3]);
    EXPECT_EQ(progress[3]->tasks.last().state, State::Running);
    // The activity lasts only as long as the run.
    EXPECT_EQ(chat.videoActivity(), std::nullopt);

    ASSERT_EQ(chat.messages().size(), 2);
    const ChatMessage &reply = chat.messages()[1];
    EXPECT_TRUE(reply.content.isEmpty());
    ASSERT_TRUE(reply.videoFilename);
    EXPECT_EQ(GeneratedImageStore::read(*reply.videoFilename), QByteArray("mp4"));
    EXPECT_EQ(chat.errorMessage(), u"The video came out 14 seconds instead of 20: a later part could not be made "
                                   "(Video generation failed.)."_s);
}

TEST_F(ChatMediaTest, OnePartVideoSetsNoActivity)
{
    ChatViewModel &chat = withPictures({});
    // Created before the run so that no emission is missed. A count of 0 also rules out a signal
    // sent just to clear the activity at the end.
    QSignalSpy activity(&chat, &ChatViewModel::videoActivityChanged);
    videoParts = {0};
    video = VideoResult{"mp4", 8, std::nullopt};
    chat.askForVideoLength(u"a paper boat"_s);
    chat.makeVideo(8);
    awaitRunEnd(chat);
    EXPECT_EQ(activity.count(), 0);
    EXPECT_EQ(chat.errorMessage(), std::nullopt);
    EXPECT_EQ(chat.messages().size(), 2);
}

} // namespace
