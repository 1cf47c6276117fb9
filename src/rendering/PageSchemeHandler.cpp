#include "rendering/PageSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

PageSchemeHandler::PageSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void PageSchemeHandler::setPage(const QString &host, const QString &path, QByteArray content, QByteArray mimeType)
{
    m_pages.insert(host, Page{path, std::move(content), std::move(mimeType)});
}

void PageSchemeHandler::removePage(const QString &host)
{
    m_pages.remove(host);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const auto found = m_pages.constFind(url.host());
    if (found == m_pages.constEnd() || found->path != url.path()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer belongs to the job, which outlives the transfer.
    auto *buffer = new QBuffer(job);
    buffer->setData(found->content);
    buffer->open(QIODevice::ReadOnly);
    job->reply(found->mimeType, buffer);
}
