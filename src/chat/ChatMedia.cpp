/*
 * Makes pictures and videos through the replaceable functions in MediaGeneration and delivers them
 * as assistant messages. A picture starts at once, while a video first waits as a pending request
 * until a length is accepted. Each run copies the chosen model before it starts and notes its
 * conversation before it waits, so later changes in the window do not redirect it. The result is
 * saved to the store first, since the message carries only a file name.
 */
#include "chat/ChatViewModel.h"

#include "store/GeneratedImageStore.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Binds the two functions to the real services. A caller that supplies its own pair can run the
// rest of this code without them.
MediaGeneration MediaGeneration::shared()
{
    return MediaGeneration{
        [](QString prompt, ImageModel model, CancellationToken token) {
            return ImageGenerationService::generate(std::move(prompt), model, std::move(token));
        },
        [](QString prompt, VideoModel model, int seconds, VideoGenerationService::OnPart onPart,
           CancellationToken token) -> QCoro::Task<VideoResult> {
            // The service is a local of this coroutine, so it stays alive until the awaited
            // generation ends. Returning the inner task directly would destroy the service while
            // that task still used it.
            VideoGenerationService service;
            auto generating = service.generate(std::move(prompt), model, seconds, std::move(onPart), std::move(token));
            co_return co_await std::move(generating);
        },
    };
}

void ChatViewModel::setSelectedImageModel(ImageModel model)
{
    if (m_selectedImageModel == model)
        return;
    m_selectedImageModel = model;
    Q_EMIT selectedImageModelChanged();
}

void ChatViewModel::setSelectedVideoModel(VideoModel model)
{
    if (m_selectedVideoModel == model)
        return;
    m_selectedVideoModel = model;
    Q_EMIT selectedVideoModelChanged();
}

// Comparing first avoids a change signal when the activity is the same as before.
void ChatViewModel::setVideoActivity(const std::optional<AgentActivity> &activity)
{
    if (m_videoActivity == activity)
        return;
    m_videoActivity = activity;
    Q_EMIT videoActivityChanged();
}

void ChatViewModel::generateImage(const QString &prompt)
{
    const ImageModel model = m_selectedImageModel;
    runTask(prompt, false, [this, prompt, model](CancellationToken token) { return pictureRun(prompt, model, token); });
}

// The conversation is read before the wait because m_runConversationID may differ by the time the
// picture arrives. A failed save is reported to that same conversation and no message is
// delivered.
QCoro::Task<> ChatViewModel::pictureRun(QString prompt, ImageModel model, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    auto generating = m_media.image(std::move(prompt), model, token);
    const GeneratedPicture picture = co_await std::move(generating);
    if (!self)
        co_return;
    const std::optional<QString> name = GeneratedImageStore::save(picture.image);
    if (!name) {
        report(u"Could not save the generated image."_s, conversationID);
        co_return;
    }
    ChatMessage reply(MessageRole::Assistant, picture.caption.value_or(QString()));
    reply.imageFilename = name;
    deliver(reply, conversationID);
}

// Clears any earlier error and parks the prompt. Nothing is generated until makeVideo is called
// with a length.
void ChatViewModel::askForVideoLength(const QString &prompt)
{
    setErrorMessage(std::nullopt);
    setPendingVideo(PendingVideo{QUuid::createUuid(), prompt});
}

// Accepts 1 to longestVideo, both ends included. A missing number gets the same message as one out
// of range, so the caller can pass nullopt for text that is not a number.
VideoLength::Verdict ChatViewModel::videoVerdict(std::optional<int> seconds) const
{
    if (!seconds || *seconds < 1 || *seconds > longestVideo)
        return VideoLength::Verdict{std::nullopt, u"Type a whole number of seconds from 1 to "_s
                                                      + QString::number(longestVideo) + u"."_s};
    return VideoLength::Verdict{VideoLength::plan(*seconds, m_selectedVideoModel), QString()};
}

// The length is checked again here, so a caller that skipped the verdict cannot start a run with a
// bad one. Once the pending video is cleared, a second call returns without starting another run.
void ChatViewModel::makeVideo(int seconds)
{
    if (!m_pendingVideo || !videoVerdict(seconds).allowed())
        return;
    // Copied first, because clearing the pending video would take its prompt along.
    const QString prompt = m_pendingVideo->prompt;
    setPendingVideo(std::nullopt);
    generateVideo(prompt, seconds);
}

void ChatViewModel::generateVideo(const QString &prompt, int seconds)
{
    const VideoModel model = m_selectedVideoModel;
    runTask(prompt, false,
            [this, prompt, seconds, model](CancellationToken token) { return videoRun(prompt, seconds, model, token); });
}

// Plans the parts for progress display, awaits the video, then clears the progress before handling
// either outcome. A video shorter than asked is still delivered, followed by a report of the
// difference.
QCoro::Task<> ChatViewModel::videoRun(QString prompt, int seconds, VideoModel model, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    const std::optional<QUuid> conversationID = m_runConversationID;
    const VideoLength::Plan plan = VideoLength::plan(seconds, model);
    // The callback holds a QPointer because a part may be announced after the view model is gone.
    // The plan and model are copied in for the same reason.
    auto onPart = [self, plan, model](int current, int) {
        // A single part shows no list.
        if (self && plan.parts.size() >= 2)
            self->setVideoActivity(videoProgress(plan, model, current));
    };
    std::optional<VideoResult> result;
    std::exception_ptr error;
    // The exception is held rather than passed on at once, so the progress list is cleared after a
    // failure as well as after a success. It is rethrown once that is done.
    try {
        auto generating = m_media.video(std::move(prompt), model, seconds, std::move(onPart), token);
        result = co_await std::move(generating);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    setVideoActivity(std::nullopt);
    if (error)
        std::rethrow_exception(error);

    const std::optional<QString> name = GeneratedImageStore::saveVideo(result->data);
    if (!name) {
        report(u"Could not save the generated video."_s, conversationID);
        co_return;
    }
    ChatMessage reply(MessageRole::Assistant, QString());
    reply.videoFilename = name;
    deliver(reply, conversationID);
    if (result->shortfall)
        report(u"The video came out "_s + QString::number(result->seconds) + u" seconds instead of "_s
                   + QString::number(seconds) + u": a later part could not be made ("_s + *result->shortfall
                   + u")."_s,
               conversationID);
}

// Current is the zero-based index of the part being made. With parts of 8 and 7 seconds, the tasks
// read "0–8 s" and "8–15 s, continuing part 1", then a joining step. At current 1 the first part
// is done, the second is running and the join is pending.
std::optional<AgentActivity> ChatViewModel::videoProgress(const VideoLength::Plan &plan, VideoModel model,
                                                          int current)
{
    if (plan.parts.size() < 2)
        return std::nullopt;
    using State = AgentActivity::TaskEntry::State;
    const auto stateOf = [current](int index) {
        return index < current ? State::Done : index == current ? State::Running : State::Pending;
    };
    AgentActivity activity;
    activity.step = 1;
    activity.tasksTitle = u"Vor"_s;
    int start = 0;
    for (int i = 0; i < plan.parts.size(); ++i) {
        const int length = plan.parts.at(i);
        const QString task = i == 0
            ? u"Part 1 · 0–"_s + QString::number(length) + u" s"_s
            : u"Part "_s + QString::number(i + 1) + u" · "_s + QString::number(start) + u"–"_s
                + QString::number(start + length) + u" s, continuing part "_s + QString::number(i);
        activity.tasks.append({i, displayName(model), provider(model), task, stateOf(i)});
        start += length;
    }
    const int count = int(plan.parts.size());
    // The join takes the index after the last part. It runs once current reaches the part count,
    // so with two parts it starts at 2, when stateOf already shows both parts as done.
    activity.tasks.append({count, u"Vantry"_s, AIProvider::OpenRouter,
                           u"Joining into one "_s + QString::number(plan.seconds) + u"-second video"_s,
                           current >= count ? State::Running : State::Pending});
    return activity;
}
