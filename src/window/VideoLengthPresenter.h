#pragma once

#include "chat/ChatViewModel.h"
#include "media/VideoLength.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>

#include <optional>

// The video length sheet's state: the length as typed, the view model's verdict on it after every
// keystroke, and the sheet's answers (make the video, or drop the request). Main thread.
// Not final: QML derives its element type from it.
class VideoLengthPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // The length field; "8" again for every new pending video.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The quick pick the typed length equals; 0 for none.
    Q_PROPERTY(int pickedSeconds READ pickedSeconds NOTIFY verdictChanged)
    Q_PROPERTY(bool accepted READ accepted NOTIFY verdictChanged)
    // The plan's line while accepted, else empty.
    Q_PROPERTY(QString summary READ summary NOTIFY verdictChanged)
    // Why the length is refused, else empty.
    Q_PROPERTY(QString refusal READ refusal NOTIFY verdictChanged)
    Q_PROPERTY(QList<int> quickPicks READ quickPicks CONSTANT)
    Q_PROPERTY(int longest READ longest CONSTANT)

public:
    static constexpr char16_t initialText[] = u"8";

    explicit VideoLengthPresenter(QObject *parent = nullptr);
    ~VideoLengthPresenter() override;

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);

    // The typed length: blanks and tabs at both ends ignored, an optional sign, decimal digits
    // only; none for anything else or a number past 64 bits.
    [[nodiscard]] static std::optional<qint64> parseSeconds(const QString &text);
    [[nodiscard]] std::optional<qint64> seconds() const { return parseSeconds(m_text); }

    [[nodiscard]] const VideoLength::Verdict &verdict() const { return m_verdict; }
    [[nodiscard]] int pickedSeconds() const;
    [[nodiscard]] bool accepted() const { return m_verdict.allowed(); }
    [[nodiscard]] QString summary() const;
    [[nodiscard]] QString refusal() const { return m_verdict.allowed() ? QString() : m_verdict.refusal; }
    [[nodiscard]] static QList<int> quickPicks();
    [[nodiscard]] static int longest();

    // The prompt as the sheet shows it, between typographic quotation marks.
    Q_INVOKABLE QString quoted(const QString &prompt) const;
    // A quick pick: its number into the field; nothing is sent.
    Q_INVOKABLE void pick(int seconds);
    // "Make video" and Return: starts the video when the length is accepted, else nothing.
    Q_INVOKABLE void submit();
    // Drops the pending video; nothing is sent.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void viewModelChanged();
    void textChanged();
    void verdictChanged();

private:
    void followPendingVideo();
    void judge();
    // The view model takes a whole number of the platform's size; past it is refused all the same.
    [[nodiscard]] std::optional<int> clampedSeconds() const;

    QPointer<ChatViewModel> m_viewModel;
    QString m_text = QString::fromUtf16(initialText);
    std::optional<QUuid> m_videoID;
    VideoLength::Verdict m_verdict;
};
