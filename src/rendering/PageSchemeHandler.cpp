/*
 * Answers requests from two tables: pages held in memory, found by host, and library files, found
 * by path under one reserved host. The setters fill the tables; requestStarted() only reads them
 * and either replies with a device or fails the job as not found.
 */
#include "rendering/PageSchemeHandler.h"

#include <QBuffer>
#include <QFile>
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

void PageSchemeHandler::addLibrary(const QString &path, const QString &resource, QByteArray mimeType)
{
    m_libraries.insert(path, Library{resource, std::move(mimeType)});
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // The reserved host is tested first, so a page stored under that name would never be reached.
    if (url.host() == QLatin1StringView(libraryHost)) {
        const auto library = m_libraries.constFind(url.path());
        // The file belongs to the job; resources are mapped, so nothing is copied here.
        auto *file = library == m_libraries.constEnd() ? nullptr : new QFile(library->resource, job);
        if (!file || !file->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply(library->mimeType, file);
        return;
    }
    const auto found = m_pages.constFind(url.host());
    if (found == m_pages.constEnd() || found->path != url.path()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer belongs to the job, which outlives the transfer.
    auto *buffer = new QBuffer(job);
    // The buffer shares the bytes by reference count, so replacing or removing the page during the
    // transfer leaves this reply unchanged.
    buffer->setData(found->content);
    buffer->open(QIODevice::ReadOnly);
    job->reply(found->mimeType, buffer);
}
