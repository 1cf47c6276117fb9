/*
 * Turns a prompt into one video by asking a remote service for its parts in turn and joining the
 * clips on disk. generate drives the work: requestPart posts one part and gets the clip from a
 * link in the reply, from inline data, or by polling a job until its content can be fetched. Both
 * kinds of HTTP download end in fetchClip, which handles redirects and decides when the signed
 * headers are dropped. Parts run strictly in order, because the last frame of one clip can be the
 * first frame of the next request. Once one clip exists, a later failure shortens the video
 * instead of losing it.
 */
#include "media/VideoGenerationService.h"

#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/Overloaded.h"
#include "core/Uuid.h"
#include "media/VideoLength.h"
#include "media/VideoStitcher.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr auto videoGenerationServiceTag = u"VideoGenerationService";
// These go to setTransferTimeout: partTimeout for the POST of a part, pollTimeout for one status
// question, contentTimeout for a job's content and linkTimeout for a link named in a reply. Qt
// restarts a transfer time-out whenever bytes move, so it does not limit the length of a steady
// download.
constexpr std::chrono::seconds partTimeout{600};
constexpr std::chrono::seconds pollTimeout{60};
constexpr std::chrono::seconds contentTimeout{300};
constexpr std::chrono::seconds linkTimeout{60};
// Five redirects are followed, so one clip takes at most six requests; a sixth redirect is
// reported as an HTTP error with its own status.
constexpr int redirectHops = 5;

// None for malformed UTF-8, which keeps binary bodies out of messages meant for the user.
std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

int msecs(std::chrono::seconds timeout)
{
    return int(std::chrono::milliseconds(timeout).count());
}

// The folder of one call's parts, removed with everything in it on every way out.
struct PartsFolder {
    QString path;
    // Only picks a fresh name; generate makes the folder and then sets created. If making it
    // fails, the destructor leaves whatever lies at that path alone.
    PartsFolder()
        : path(QDir::tempPath() + u"/video-parts-"_s + uuidText(QUuid::createUuid()))
    {
    }
    ~PartsFolder()
    {
        if (created)
            QDir(path).removeRecursively();
    }
    // A copy would delete the folder while the other object still uses it.
    PartsFolder(const PartsFolder &) = delete;
    PartsFolder &operator=(const PartsFolder &) = delete;
    bool created = false;
};

// QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves no
// half clip under the final name. A short write counts as a failure too.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(u"write"_s, QFileInfo(path).fileName(), file.errorString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"read"_s, QFileInfo(path).fileName(), file.errorString());
    return file.readAll();
}

// The job's id as one path segment; none for an id that would name no job or another path.
std::optional<QString> jobSegment(const QString &jobID)
{
    if (jobID.isEmpty() || jobID == "."_L1 || jobID == ".."_L1)
        return std::nullopt;
    // Percent-encoding turns "a/b" into "a%2Fb", which keeps it one segment. It leaves dots as
    // they are, which is why "." and ".." are turned away above.
    return QString::fromLatin1(QUrl::toPercentEncoding(jobID));
}

// Ports are compared as written: an address with ":443" and the same one without it count as
// different origins, and the request then goes on without its headers.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

bool isRedirect(std::optional<int> status)
{
    // An empty status equals none of these numbers, so an answer that was not HTTP is no redirect.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A client error other than payment or permission: worth one more try without the frame.
bool refusedFrame(const std::exception_ptr &error)
{
    // Rethrowing is how the type inside an exception_ptr is found. A 400 or 429 gives true; 402,
    // 403, 500, a time-out or a cancellation gives false.
    try {
        std::rethrow_exception(error);
    } catch (const VideoGenerationError &e) {
        if (const auto *http = std::get_if<VideoGenerationError::HttpError>(&e.reason()))
            return http->status >= 400 && http->status <= 499 && http->status != 402 && http->status != 403;
    } catch (...) {
    }
    return false;
}

} // namespace

// The base is built first, so describe reads the reason before it is moved into the member.
VideoGenerationError::VideoGenerationError(Case reason)
    : VantryError(describe(reason))
    , m_reason(std::move(reason))
{
}

QString VideoGenerationError::describe(const Case &reason)
{
    // The visit needs a branch for each alternative of Case; adding one there without a text here
    // does not compile.
    return std::visit(Overloaded{
                          [](const HttpError &r) { return r.message.value_or(u"Video generation failed."_s); },
                          [](const NoVideoReturned &r) {
                              if (!r.text || r.text->isEmpty())
                                  return u"The model did not return a video."_s;
                              return u"No video came back: "_s + *r.text;
                          },
                          [](const NotConfigured &) { return u"This build has no OpenRouter key."_s; },
                          [](const TimedOut &) { return u"The video was still rendering after 10 minutes."_s; },
                      },
                      reason);
}

VideoStitching VideoStitching::shared()
{
    return VideoStitching{
        [](QStringList parts, std::optional<double> keepSeconds, QString output, CancellationToken token) {
            return VideoStitcher::join(std::move(parts), keepSeconds, std::move(output), std::move(token));
        },
        [](QString file) { return VideoStitcher::lastFrameJPEG(std::move(file)); },
    };
}

VideoGenerationService::Options VideoGenerationService::Options::shared()
{
    return Options{MediaAccess::shared(), VideoStitching::shared()};
}

VideoGenerationService::VideoGenerationService(Options options)
    : m_options(std::move(options))
{
}

// The user's prompt goes last, after the instructions. Number 2 of count 3 gives "This is part 2
// of 3".
QString VideoGenerationService::continuationPrompt(const QString &prompt, int number, int count, bool withFrame)
{
    const QString opening = withFrame
        ? u"Continue this video seamlessly from the given first frame, which is the last frame of the previous part."_s
        : u"Continue directly from where the previous part of this video ended."_s;
    return opening + u" Keep the same scene, subjects, style, lighting and camera movement; "_s
        + u"do not cut, restart or introduce a new scene. This is part "_s + QString::number(number) + u" of "_s
        + QString::number(count) + u". The video: "_s + prompt;
}

std::optional<QString> VideoGenerationService::videoURL(const QJsonObject &reply)
{
    // Accepts any string, even an empty one; other JSON types count as absent. Since toObject()
    // and toArray() give empty values on a type mismatch, the lookups below need no checks of
    // their own.
    const auto text = [](const QJsonValue &value) -> std::optional<QString> {
        if (value.isString())
            return value.toString();
        return std::nullopt;
    };
    if (auto url = text(reply.value(u"url"_s)))
        return url;
    if (auto url = text(reply.value(u"video"_s).toObject().value(u"url"_s)))
        return url;
    // Entries are tried in order and the first usable one wins; within an entry a link goes before
    // inline data. The Base64 text gets a data URL prefix so that download can treat it like any
    // other location.
    for (const QJsonValue &item : reply.value(u"data"_s).toArray()) {
        const QJsonObject entry = item.toObject();
        if (auto url = text(entry.value(u"url"_s)))
            return url;
        if (auto b64 = text(entry.value(u"b64_json"_s)))
            return u"data:video/mp4;base64,"_s + *b64;
    }
    for (const QJsonValue &item : reply.value(u"videos"_s).toArray()) {
        const QJsonObject entry = item.toObject();
        if (auto url = text(entry.value(u"url"_s)))
            return url;
        if (auto url = text(entry.value(u"video_url"_s).toObject().value(u"url"_s)))
            return url;
    }
    return text(reply.value(u"output"_s));
}

std::optional<QString> VideoGenerationService::errorMessage(const QByteArray &body)
{
    if (const auto object = json::parseObject(body)) {
        const QJsonValue error = object->value(u"error"_s);
        // An error object without a usable text gives none rather than the raw JSON. When "error"
        // is a plain string, as in {"error":"busy"}, the whole body is returned further down.
        if (error.isObject()) {
            const QJsonObject detail = error.toObject();
            const QJsonValue raw = detail.value(u"metadata"_s).toObject().value(u"raw"_s);
            if (raw.isString() && !raw.toString().isEmpty())
                return raw.toString();
            const QJsonValue message = detail.value(u"message"_s);
            if (message.isString())
                return message.toString();
            return std::nullopt;
        }
    }
    // An empty body carries no message; the user gets the general text instead of a blank line.
    if (body.isEmpty())
        return std::nullopt;
    return utf8(body);
}

// Resolved anew for every request, polls included, so a long job is signed with the route that
// holds at that moment.
QCoro::Task<APIEndpoint::Route> VideoGenerationService::route(CancellationToken token)
{
    return m_options.access.resolveRoute(std::move(token));
}

QCoro::Task<VideoResult> VideoGenerationService::generate(QString prompt, VideoModel model, int seconds,
                                                          OnPart onPart, CancellationToken token)
{
    const VideoLength::Plan plan = VideoLength::plan(seconds, model);
    const int count = int(plan.parts.size());
    // Lives in the coroutine's frame, so the clips stay on disk across every co_await and vanish
    // on return or throw. The result must therefore be read into memory before returning.
    PartsFolder folder;
    // Only this user may read the parts, from the moment the folder exists.
    if (!QDir().mkdir(folder.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw FileError(u"create"_s, QFileInfo(folder.path).fileName(), u"the folder could not be made."_s);
    folder.created = true;

    // State carried between rounds: clips holds the finished files in playing order, frame the
    // picture for the next request, shortfall the reason for an early end.
    QStringList clips;
    std::optional<QByteArray> frame;
    std::optional<QString> shortfall;
    for (int i = 0; i < count; ++i) {
        token.throwIfCancelled();
        if (onPart)
            onPart(i, count);
        // The first part gets the user's prompt untouched. At i = 1 of 3 the text speaks of part 2
        // of 3, and its opening depends on whether a frame was obtained.
        const QString partPrompt = i == 0 ? prompt : continuationPrompt(prompt, i + 1, count, frame.has_value());
        const int length = plan.parts.at(i);
        std::exception_ptr failure;
        try {
            QByteArray clip;
            // C++ forbids co_await inside a catch block, so the handler only stores the refusal
            // and the second request is made after it.
            std::exception_ptr refused;
            try {
                auto requesting = requestPart(partPrompt, model, length, seconds, frame, token);
                clip = co_await std::move(requesting);
            } catch (...) {
                // Without a frame there is nothing to leave out, so the error goes on to the outer
                // handler, as do errors that dropping the frame would not cure.
                if (!frame || !refusedFrame(std::current_exception()))
                    throw;
                refused = std::current_exception();
            }
            if (refused) {
                logLine(videoGenerationServiceTag, u"a part was refused with its first frame; asking once more without it"_s);
                auto repeating = requestPart(partPrompt, model, length, seconds, std::nullopt, token);
                clip = co_await std::move(repeating);
            }
            const QString file = folder.path + u"/part-"_s + QString::number(i) + u".mp4"_s;
            // Captures copies, because the lambda runs on another thread; QByteArray shares its
            // data, so the clip is not duplicated.
            auto write = [file, clip] { writeFile(file, clip); };
            auto writing = runOffMainThread(std::move(write));
            co_await std::move(writing);
            // Added only after the write succeeded, so the join below sees complete files alone.
            clips.append(file);
            // Clears the frame just used; otherwise a failed capture would make the next part
            // start from an outdated picture.
            frame.reset();
            // The last part needs no frame for a successor, and Sora2Pro parts are continued by
            // prompt alone.
            if (i + 1 < count && model != VideoModel::Sora2Pro) {
                try {
                    auto taking = m_options.stitching.lastFrameJPEG(file);
                    frame = co_await std::move(taking);
                } catch (const CancelledError &) {
                    // Cancellation must end the whole call, while any other failure here merely
                    // costs the next part its first frame.
                    throw;
                } catch (const std::exception &e) {
                    logLine(videoGenerationServiceTag, u"the last frame could not be taken: "_s + describeError(e), LogLevel::Warning);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Cancellation wins even when clips exist, and without a clip there is nothing to
            // keep. If part 3 of 4 fails, the first two are joined and the failure's text becomes
            // the shortfall; this also covers a later clip that could not be written to disk.
            if (isCancellation(failure) || clips.isEmpty())
                std::rethrow_exception(failure);
            shortfall = describeCurrentError(failure);
            logLine(videoGenerationServiceTag, u"part "_s + QString::number(i + 1) + u" failed; the video ends early"_s, LogLevel::Warning);
            break;
        }
    }

    // A single clip of exactly the wanted length is returned as it came. If the plan had to ask
    // for 8 seconds to serve 5, the clip goes through the join below, which cuts it to 5.
    if (count == 1 && clips.size() == 1 && plan.parts.first() == seconds) {
        auto read = [file = clips.first()] { return readFile(file); };
        auto reading = runOffMainThread(std::move(read));
        QByteArray data = co_await std::move(reading);
        co_return VideoResult{std::move(data), seconds, std::nullopt};
    }
    // No part request follows that would notice a cancellation, so it is checked before the
    // joining step is announced.
    token.throwIfCancelled();
    if (onPart)
        onPart(count, count);
    const QString output = folder.path + u"/video.mp4"_s;
    // A shortened video is not cut: its clips are joined in full, since the requested length
    // assumed all the parts.
    const std::optional<double> keep = shortfall ? std::nullopt : std::optional<double>(double(seconds));
    auto joining = m_options.stitching.join(clips, keep, output, token);
    const double joined = co_await std::move(joining);
    auto read = [output] { return readFile(output); };
    auto reading = runOffMainThread(std::move(read));
    QByteArray data = co_await std::move(reading);
    // Reports the measured length in whole seconds, so a join of 11.6 seconds gives 12, even if
    // the request was for more.
    co_return VideoResult{std::move(data), int(std::lround(joined)), shortfall};
}

// Returns one part's clip, whichever way the service delivers it. Here seconds is the length of
// this part, while totalSeconds is that of the whole video and goes only into a header.
QCoro::Task<QByteArray> VideoGenerationService::requestPart(QString prompt, VideoModel model, int seconds,
                                                            int totalSeconds, std::optional<QByteArray> firstFrame,
                                                            CancellationToken token)
{
    auto resolving = route(token);
    const APIEndpoint::Route target = co_await std::move(resolving);
    const auto url = mediaURL(target.baseURL, u"/videos"_s);
    if (!url)
        throw VideoGenerationError(VideoGenerationError::NotConfigured{});
    QNetworkRequest request(*url);
    request.setTransferTimeout(msecs(partTimeout));
    APIEndpoint::sign(request, target);
    // The same for every part: a 12-second video split into 8 and 4 sends 12 both times, with the
    // part's own length in the body's "duration".
    request.setRawHeader("X-Vantry-Video-Total", QByteArray::number(totalSeconds));
    QJsonObject body{
        {u"model"_s, rawValue(model)},
        {u"prompt"_s, prompt},
        {u"duration"_s, seconds},
        {u"resolution"_s, u"720p"_s},
    };
    // The picture travels inside the JSON as a data URL, so no separate upload is needed.
    if (firstFrame) {
        const QString address = u"data:image/jpeg;base64,"_s + QString::fromLatin1(firstFrame->toBase64());
        body.insert(u"frame_images"_s,
                    QJsonArray{QJsonObject{{u"type"_s, u"image_url"_s},
                                           {u"image_url"_s, QJsonObject{{u"url"_s, address}}},
                                           {u"frame_type"_s, u"first_frame"_s}}});
    }
    auto sending = sendMedia(m_options.access.network, request, "POST",
                             QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    const MediaReply reply = co_await std::move(sending);
    // Status 0 marks an answer without HTTP status. It lies outside 400 to 499, so refusedFrame
    // does not ask for a repeat.
    if (!reply.status)
        throw VideoGenerationError(VideoGenerationError::HttpError{0, std::nullopt});
    if (*reply.status < 200 || *reply.status > 299) {
        logLine(videoGenerationServiceTag, u"the part request answered HTTP "_s + QString::number(*reply.status), LogLevel::Warning);
        throw VideoGenerationError(VideoGenerationError::HttpError{*reply.status, errorMessage(reply.body)});
    }
    // A body that is no JSON object becomes an empty one, falls through both lookups and ends as
    // NoVideoReturned with its text.
    const QJsonObject object = json::parseObject(reply.body).value_or(QJsonObject());
    // Looked for before the id, so a reply that already names its clip is not polled.
    if (const auto location = videoURL(object)) {
        auto downloading = download(*location, token);
        co_return co_await std::move(downloading);
    }
    const QJsonValue id = object.value(u"id"_s);
    if (id.isString()) {
        auto polling = poll(id.toString(), token);
        co_return co_await std::move(polling);
    }
    throw VideoGenerationError(VideoGenerationError::NoVideoReturned{utf8(reply.body)});
}

QCoro::Task<QByteArray> VideoGenerationService::poll(QString jobID, CancellationToken token)
{
    const auto segment = jobSegment(jobID);
    if (!segment)
        throw VideoGenerationError(VideoGenerationError::NotConfigured{});
    const QString path = u"/videos/"_s + *segment;
    // With the defaults, 120 attempts after 5 seconds each make 600 seconds of waiting, the 10
    // minutes named in the TimedOut text; the requests' own time comes on top. Changing either
    // option makes that text inexact.
    for (int attempt = 0; attempt < m_options.pollAttempts; ++attempt) {
        // Waits before the first question too, as the job has only just been accepted.
        auto sleeping = sleepFor(m_options.pollInterval, token);
        co_await std::move(sleeping);
        token.throwIfCancelled();
        auto resolving = route(token);
        const APIEndpoint::Route target = co_await std::move(resolving);
        const auto url = mediaURL(target.baseURL, path);
        if (!url)
            throw VideoGenerationError(VideoGenerationError::NotConfigured{});
        QNetworkRequest request(*url);
        request.setTransferTimeout(msecs(pollTimeout));
        APIEndpoint::sign(request, target);
        MediaReply reply;
        // Only lost connections and time-outs are forgiven; a cancellation passes through and ends
        // the polling. Resolving the route stays outside, so its failure is final.
        try {
            auto sending = sendMedia(m_options.access.network, request, "GET", {}, token);
            reply = co_await std::move(sending);
        } catch (const NetworkError &) {
            continue; // a lost poll costs one attempt
        } catch (const TimeoutError &) {
            continue;
        }
        if (!reply.status)
            continue;
        const int status = *reply.status;
        // A client error would repeat on each attempt, so it ends the job at once. 429 asks for
        // patience and, like 5xx or 202, merely uses up an attempt.
        if (status >= 400 && status <= 499 && status != 429)
            throw VideoGenerationError(VideoGenerationError::HttpError{status, errorMessage(reply.body)});
        if (status != 200)
            continue;
        const auto object = json::parseObject(reply.body);
        if (!object)
            continue;
        // A missing or non-string status reads as empty text, matches no state below and leaves
        // the decision to the other fields.
        const QString state = object->value(u"status"_s).toString().toLower();
        if (state == "failed"_L1 || state == "error"_L1 || state == "cancelled"_L1 || state == "expired"_L1) {
            // A plain string is passed on as the reason; an error of another shape gives the
            // general text.
            const QJsonValue error = object->value(u"error"_s);
            throw VideoGenerationError(VideoGenerationError::NoVideoReturned{
                error.isString() ? std::optional<QString>(error.toString()) : std::nullopt});
        }
        // The presence of "unsigned_urls" counts as completion whatever the state says. Its links
        // are not read: the clip comes from the job's own content address.
        if (state == "completed"_L1 || object->contains(u"unsigned_urls"_s)) {
            auto fetching = downloadContent(jobID, token);
            co_return co_await std::move(fetching);
        }
        // Covers replies that name a clip without a known final state. If there is none either,
        // the job is taken as still running.
        if (const auto location = videoURL(*object)) {
            auto downloading = download(*location, token);
            co_return co_await std::move(downloading);
        }
    }
    throw VideoGenerationError(VideoGenerationError::TimedOut{});
}

QCoro::Task<QByteArray> VideoGenerationService::downloadContent(QString jobID, CancellationToken token)
{
    const auto segment = jobSegment(jobID);
    if (!segment)
        throw VideoGenerationError(VideoGenerationError::NotConfigured{});
    auto resolving = route(token);
    const APIEndpoint::Route target = co_await std::move(resolving);
    // The segment is encoded before it is joined to the query, so a "?" in the id cannot start a
    // query of its own.
    const auto url = mediaURL(target.baseURL, u"/videos/"_s + *segment + u"/content?index=0"_s);
    if (!url)
        throw VideoGenerationError(VideoGenerationError::NotConfigured{});
    QNetworkRequest request(*url);
    request.setTransferTimeout(msecs(contentTimeout));
    APIEndpoint::sign(request, target);
    auto fetching = fetchClip(request, token);
    co_return co_await std::move(fetching);
}

QCoro::Task<QByteArray> VideoGenerationService::download(QString location, CancellationToken token)
{
    // Inline clips are decoded without any request, so the clip byte limit does not apply to them.
    if (location.startsWith("data:"_L1)) {
        auto bytes = decodeDataURL(location);
        if (!bytes)
            throw VideoGenerationError(VideoGenerationError::NoVideoReturned{});
        co_return std::move(*bytes);
    }
    const QUrl url(location, QUrl::StrictMode);
    // Plain http links, relative ones and text that is no URL all end here, before anything is
    // sent.
    if (!url.isValid() || url.scheme() != "https"_L1 || url.host().isEmpty())
        throw VideoGenerationError(VideoGenerationError::NoVideoReturned{});
    // Links are not signed: the bearer token goes to the route's address only.
    QNetworkRequest request(url);
    request.setTransferTimeout(msecs(linkTimeout));
    auto fetching = fetchClip(request, token);
    co_return co_await std::move(fetching);
}

QCoro::Task<QByteArray> VideoGenerationService::fetchClip(QNetworkRequest request, CancellationToken token)
{
    // Stays the first request's address through all hops, so each target is measured against the
    // place the headers were meant for, not against the previous hop.
    const QUrl origin = request.url();
    for (int hop = 0;; ++hop) {
        // Manual handling keeps Qt from following a redirect with the headers still attached. It
        // is set in every round because a request rebuilt for another origin starts without it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        auto sending = sendMedia(m_options.access.network, request, "GET", {}, token, m_options.clipByteLimit);
        const MediaReply reply = co_await std::move(sending);
        if (reply.tooLarge) {
            logLine(videoGenerationServiceTag, u"a clip download passed the size limit and was stopped"_s, LogLevel::Warning);
            throw VideoGenerationError(VideoGenerationError::NoVideoReturned{});
        }
        if (isRedirect(reply.status) && !reply.location.isEmpty() && hop < redirectHops) {
            const QUrl next = request.url().resolved(QUrl::fromEncoded(reply.location, QUrl::StrictMode));
            if (!next.isValid() || next.host().isEmpty())
                throw VideoGenerationError(VideoGenerationError::NoVideoReturned{});
            if (!sameOrigin(next, origin)) {
                if (next.scheme() != "https"_L1) {
                    logLine(videoGenerationServiceTag, u"a clip download was redirected to a plain address; refused"_s, LogLevel::Warning);
                    throw VideoGenerationError(VideoGenerationError::NoVideoReturned{});
                }
                // Another host gets a plain request: the sign-in token stays with its origin.
                QNetworkRequest plain(next);
                // A fresh request has no time-out of its own, so the caller's is carried over.
                plain.setTransferTimeout(request.transferTimeout());
                request = plain;
            } else {
                // Keeps the headers the request has at this point. After a detour through another
                // origin those are already gone, and coming back does not restore them.
                request.setUrl(next);
            }
            continue;
        }
        // Anything but 200 fails, including 206, a missing status, and a redirect that has no
        // Location or exceeds the hop limit.
        if (reply.status != 200) {
            logLine(videoGenerationServiceTag, u"a clip download answered HTTP "_s + QString::number(reply.status.value_or(0)),
                    LogLevel::Warning);
            throw VideoGenerationError(
                VideoGenerationError::HttpError{reply.status.value_or(0), errorMessage(reply.body)});
        }
        // Some failures arrive with status 200 and a JSON or text page, which must not be saved as
        // a clip. At most 300 bytes of it go into the message, to keep that short.
        if (reply.body.isEmpty() || reply.contentType.startsWith("application/json"_L1)
            || reply.contentType.startsWith("text/"_L1))
            throw VideoGenerationError(VideoGenerationError::NoVideoReturned{utf8(reply.body.left(300))});
        co_return reply.body;
    }
}
