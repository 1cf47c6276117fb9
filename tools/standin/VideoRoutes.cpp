/*
 * Answers video requests from script rules, then serves the polls and downloads that follow. A
 * scripted request stores a job in m_videoJobs under a fresh id; later requests carry that id in
 * their path, and the job decides the next poll status, a redirect or the clip itself. A job holds
 * the scripted answer and a poll counter, while the clip's bytes are read from disk each time they
 * are needed.
 */
#include "StandinServer.h"

#include <QFile>
#include <QJsonArray>
#include <QUrl>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// A file that cannot be opened yields the same empty array as an empty file, so callers go on with
// no bytes instead of an error.
QByteArray readClip(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Encoding the id keeps it one path segment: "a/b" becomes "a%2Fb".
QUrl StandinServer::clipUrl(const QUrl &origin, const QString &id) const
{
    return QUrl(origin.toString() + u"/clips/"_s + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

StandinServer::Answer StandinServer::videoRequest(const RecordedRequest &request, const ScriptRule *rule)
{
    Q_UNUSED(request);
    // Past these two checks the rule exists and has a video, which the dereference below relies
    // on.
    if (rule && !rule->video)
        return scripted(*rule);
    if (!rule)
        return error(404, u"The stand-in has no video scripted for this request."_s);
    const VideoAnswer &video = *rule->video;
    // Ids count up from "video-1". The job is stored for an inline reply too, although that reply
    // never mentions its id.
    const QString id = u"video-"_s + QString::number(++m_videoCount);
    m_videoJobs.insert(id, VideoJob{video, 0});
    Answer answer;
    if (video.reply == u"inline"_s) {
        const QByteArray bytes = readClip(video.file);
        answer = json(200, QJsonObject{{u"data"_s, QJsonArray{QJsonObject{
                                                       {u"b64_json"_s, QString::fromLatin1(bytes.toBase64())}}}}});
    } else if (video.reply == u"link"_s) {
        answer = json(200, QJsonObject{{u"url"_s, clipUrl(baseUrl(), id).toString()}});
    } else {
        answer = json(200, QJsonObject{{u"id"_s, id}, {u"status"_s, u"queued"_s}});
    }
    // Set last, because each branch replaces the whole answer.
    answer.delay = rule->delay;
    return answer;
}

StandinServer::Answer StandinServer::videoJob(const RecordedRequest &request)
{
    // The id is one segment, as sent; "content" after it asks for the clip.
    const QList<QByteArray> segments = request.rawPath.mid(int(qstrlen("/videos/"))).split('/');
    // Decoded only after the split, so an encoded slash inside the id does not count as a
    // separator. split() gives at least one element, so constFirst() is valid even for an empty
    // rest.
    const QString id = QUrl::fromPercentEncoding(segments.constFirst());
    const auto found = m_videoJobs.find(id);
    // "video-1/" splits into "video-1" and an empty segment, so a trailing slash is a 404 as well.
    if (found == m_videoJobs.end() || segments.size() > 2 || (segments.size() == 2 && segments.at(1) != "content"))
        return error(404, u"The stand-in has no video job "_s + id + u'.');
    VideoJob &job = *found;
    if (segments.size() == 2) {
        if (job.answer.content == u"elsewhere"_s)
            return redirect(clipUrl(otherOriginUrl(), id));
        if (job.answer.content == u"plain"_s) {
            QUrl plain = clipUrl(otherOriginUrl(), id);
            plain.setScheme(u"http"_s);
            return redirect(plain);
        }
        return clip(id);
    }
    const QJsonArray &polls = job.answer.polls;
    // The last scripted poll repeats for ever: with [503, "completed"] the first poll answers HTTP
    // 503 and every later one says "completed". A number is used as the HTTP status, a string as
    // the job's status.
    const QJsonValue poll = polls.isEmpty() ? QJsonValue(u"completed"_s)
                                            : polls.at(std::min<qsizetype>(job.polls, polls.size() - 1));
    ++job.polls;
    if (poll.isDouble())
        return json(poll.toInt(), QJsonObject{{u"status"_s, u"processing"_s}});
    QJsonObject body{{u"id"_s, id}, {u"status"_s, poll.toString()}};
    if (!job.answer.error.isEmpty())
        body.insert(u"error"_s, job.answer.error);
    return json(200, body);
}

StandinServer::Answer StandinServer::clip(const QString &id) const
{
    const auto found = m_videoJobs.constFind(id);
    if (found == m_videoJobs.constEnd())
        return error(404, u"The stand-in has no clip "_s + id + u'.');
    Answer answer;
    answer.contentType = "video/mp4";
    answer.body = readClip(found->answer.file);
    return answer;
}
