#include "platform/FilePicker.h"

#include "core/Log.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Takes the panel's answer once and hands it on.
class PanelAnswer final : public QObject
{
    Q_OBJECT

public:
    PanelAnswer(FilePicker::Chosen chosen, QObject *parent)
        : QObject(parent)
        , m_chosen(std::move(chosen))
    {
    }

    Q_INVOKABLE void take(const QList<QUrl> &urls)
    {
        if (!m_chosen)
            return;
        QStringList paths;
        for (const QUrl &url : urls) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        const Chosen chosen = std::exchange(m_chosen, nullptr);
        // The panel and this answer go once the call returns.
        parent()->deleteLater();
        chosen(paths);
    }

private:
    using Chosen = FilePicker::Chosen;
    Chosen m_chosen;
};

// The panels of Qt Quick Dialogs: the desktop's own dialogs where the platform offers them.
class QuickFilePicker final : public FilePicker
{
public:
    void openFiles(const Request &request, bool multiple, Chosen chosen) override
    {
        show(request, multiple ? u"FileDialog.OpenFiles"_s : u"FileDialog.OpenFile"_s, std::move(chosen));
    }

    void saveFile(const Request &request, Chosen chosen) override
    {
        show(request, u"FileDialog.SaveFile"_s, std::move(chosen));
    }

    void chooseFolder(const Request &request, Chosen chosen) override
    {
        show(request, QString(), std::move(chosen));
    }

private:
    void show(const Request &request, const QString &fileMode, Chosen chosen)
    {
        if (!m_engine)
            m_engine = std::make_unique<QQmlEngine>();
        const bool folder = fileMode.isEmpty();
        const QString qml = folder ? uR"(import QtQuick.Dialogs
FolderDialog { property QtObject answer
  onAccepted: answer.take([selectedFolder]); onRejected: answer.take([]) })"_s
                                   : uR"(import QtQuick.Dialogs
FileDialog { property QtObject answer; fileMode: %1
  onAccepted: answer.take(selectedFiles); onRejected: answer.take([]) })"_s.arg(fileMode);
        QQmlComponent component(m_engine.get());
        component.setData(qml.toUtf8(), QUrl());
        QObject *dialog = component.create();
        if (!dialog) {
            logLine(u"FilePicker", u"the file panel could not be made: "_s + component.errorString(), LogLevel::Warning);
            chosen({});
            return;
        }
        dialog->setParent(m_engine.get());
        dialog->setProperty("title", request.title.isEmpty() ? request.message : request.title);
        if (!request.acceptLabel.isEmpty())
            dialog->setProperty("acceptLabel", request.acceptLabel);
        if (!request.nameFilters.isEmpty())
            dialog->setProperty("nameFilters", request.nameFilters);
        if (!request.folder.isEmpty())
            dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.folder));
        if (!request.suggestedName.isEmpty() && !folder) {
            const QString base = request.folder.isEmpty() ? QString() : request.folder + u'/';
            dialog->setProperty("selectedFile", QUrl::fromLocalFile(base + request.suggestedName));
        }
        dialog->setProperty("answer", QVariant::fromValue<QObject *>(new PanelAnswer(std::move(chosen), dialog)));
        QMetaObject::invokeMethod(dialog, "open");
    }

    std::unique_ptr<QQmlEngine> m_engine;
};

FilePicker *installed = nullptr;

} // namespace

FilePicker &FilePicker::shared()
{
    static QuickFilePicker system;
    return installed ? *installed : system;
}

void FilePicker::setShared(FilePicker *picker)
{
    installed = picker;
}

#include "FilePicker.moc"
