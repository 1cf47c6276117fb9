#include "rendering/PageSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

PageSchemeHandler::PageSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void PageSchemeHandler::setResource(const QString &path, QByteArray content, QByteArray mimeType)
{
    m_resources.insert(path, Resource{std::move(content), std::move(mimeType)});
}

void PageSchemeHandler::removeResource(const QString &path)
{
    m_resources.remove(path);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto found = m_resources.constFind(job->requestUrl().path());
    if (found == m_resources.constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer belongs to the job, which outlives the transfer.
    auto *buffer = new QBuffer(job);
    buffer->setData(found->content);
    buffer->open(QIODevice::ReadOnly);
    job->reply(found->mimeType, buffer);
}
