/*
 * Turns a typed video length into a verdict and hands an accepted length to the view model. New
 * text, another view model or another video model leads to judge(), which asks the view model and
 * stores its answer; the sheet's summary and refusal are read from that stored verdict. A new
 * pending request puts the usual length back in the field, and submit() judges once more before it
 * starts the video.
 */
#include "window/VideoLengthPresenter.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

VideoLengthPresenter::VideoLengthPresenter(QObject *parent)
    : QObject(parent)
{
}

VideoLengthPresenter::~VideoLengthPresenter() = default;

void VideoLengthPresenter::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Drops both connections to the former view model. If that one was destroyed, the pointer is
    // already null and Qt has removed them.
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (viewModel) {
        connect(viewModel, &ChatViewModel::pendingVideoChanged, this, &VideoLengthPresenter::followPendingVideo);
        // The plan depends on the video model.
        connect(viewModel, &ChatViewModel::selectedVideoModelChanged, this, &VideoLengthPresenter::judge);
    }
    Q_EMIT viewModelChanged();
    followPendingVideo();
    // Needed even after followPendingVideo(), which judges only if it changes the text; the new
    // view model may answer differently for the same length.
    judge();
}

void VideoLengthPresenter::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    judge();
}

std::optional<qint64> VideoLengthPresenter::parseSeconds(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    const QStringView number = QStringView(text).mid(begin, end - begin);
    // 1 when a sign leads, else 0. A lone "+" and an empty text both have nothing after that point
    // and give no number.
    const qsizetype digitsFrom = !number.isEmpty() && (number.front() == u'+' || number.front() == u'-') ? 1 : 0;
    if (number.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < number.size(); ++i) {
        // ASCII digits only: other scripts' digits are not a length.
        if (number.at(i) < u'0' || number.at(i) > u'9')
            return std::nullopt;
    }
    // Digits alone can still be too many for 64 bits; the conversion then fails and there is no
    // length. A negative number passes here and is left to the verdict.
    bool ok = false;
    const qint64 value = number.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int VideoLengthPresenter::pickedSeconds() const
{
    const auto typed = seconds();
    const QList<int> picks = quickPicks();
    // Compared as numbers, not as text, so " 010 " matches the quick pick 10. The cast loses
    // nothing, since the value equals one of the picks.
    if (typed && std::find(picks.cbegin(), picks.cend(), *typed) != picks.cend())
        return int(*typed);
    return 0;
}

QString VideoLengthPresenter::summary() const
{
    return m_verdict.plan ? m_verdict.plan->summary() : QString();
}

QList<int> VideoLengthPresenter::quickPicks()
{
    return {5, 10, 15, 20, 25, 30};
}

int VideoLengthPresenter::longest()
{
    return ChatViewModel::longestVideo;
}

QString VideoLengthPresenter::quoted(const QString &prompt) const
{
    return u"\u201C"_s + prompt + u"\u201D"_s;
}

void VideoLengthPresenter::pick(int seconds)
{
    setText(QString::number(seconds));
}

void VideoLengthPresenter::submit()
{
    if (!m_viewModel)
        return;
    // Asked again: the video model may have changed since the last keystroke.
    judge();
    // Parsed from the same text that was just judged, so the number sent is the one the verdict is
    // about.
    const auto length = clampedSeconds();
    if (!m_verdict.allowed() || !length)
        return;
    m_viewModel->makeVideo(*length);
}

void VideoLengthPresenter::cancel()
{
    if (m_viewModel)
        m_viewModel->setPendingVideo(std::nullopt);
}

void VideoLengthPresenter::followPendingVideo()
{
    // The conditional yields a temporary, which the const reference keeps alive to the end of the
    // function.
    const auto &pending = m_viewModel ? m_viewModel->pendingVideo() : std::nullopt;
    const std::optional<QUuid> id = pending ? std::optional<QUuid>(pending->id) : std::nullopt;
    // A signal for the same request must not overwrite what the user has typed. Without a request
    // the id is cleared and the text stays.
    if (id == m_videoID)
        return;
    m_videoID = id;
    // Each new request starts from the usual length.
    if (id)
        setText(QString::fromUtf16(initialText));
}

void VideoLengthPresenter::judge()
{
    VideoLength::Verdict verdict = m_viewModel ? m_viewModel->videoVerdict(clampedSeconds()) : VideoLength::Verdict{};
    // Many keystrokes leave the verdict as it was; the sheet's bindings are then not run again.
    if (verdict == m_verdict)
        return;
    m_verdict = std::move(verdict);
    Q_EMIT verdictChanged();
}

std::optional<int> VideoLengthPresenter::clampedSeconds() const
{
    const auto typed = seconds();
    if (!typed)
        return std::nullopt;
    // Clamped because a plain cast would wrap: 5000000000 becomes 2147483647, where a 32-bit int
    // would otherwise hold 705032704 and could be judged as a different length.
    return int(std::clamp<qint64>(*typed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
