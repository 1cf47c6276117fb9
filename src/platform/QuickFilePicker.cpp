/*
 * Opens file and folder panels from short QML texts and gives the caller the chosen local paths,
 * or an empty list when nothing was chosen. Open and save requests go through show(). A folder
 * request tries the desktop's panel first and then the application's own, drawn in the window. A
 * panel that opens has a PanelAnswer as its child, which holds the callback, calls it once and has
 * the panel deleted. When show() or the folder fallback gives up, fail() answers instead and puts
 * a notice in the window.
 */
#include "platform/QuickFilePicker.h"

#include "core/Log.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView quickFilePickerTag = u"FilePicker";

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
        // Empty once an answer was given, so a second signal from the same panel is ignored.
        if (!m_chosen)
            return;
        QStringList paths;
        for (const QUrl &url : urls) {
            // URLs of any other kind are dropped; if none is left, the caller gets the same empty
            // list as for a cancelled panel.
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
            // Qt's own save panel gives a name typed into it as a bare path, without "file:".
            else if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
                paths.append(QDir::cleanPath(url.path()));
        }
        // Emptied before the call, so the callback cannot be reached a second time from inside
        // itself.
        const Chosen chosen = std::exchange(m_chosen, nullptr);
        // The panel and this answer go once the call returns.
        parent()->deleteLater();
        // Comes last and uses only locals, so nothing here touches this object after the caller's
        // code has run.
        chosen(paths);
    }
    Q_INVOKABLE void takeFolder(const QUrl &folder) { take({folder}); }
    Q_INVOKABLE void cancel() { take({}); }

private:
    using Chosen = FilePicker::Chosen;
    Chosen m_chosen;
};

// Removes the notice it belongs to once it is closed.
class NoticeClosing final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The parent is the notice, set by fail() before it opens; this object is its child and is
    // deleted with it.
    Q_INVOKABLE void closed() { parent()->deleteLater(); }
};

// The panel's title: the request's, else its message.
QString panelTitle(const FilePicker::Request &request)
{
    return request.title.isEmpty() ? request.message : request.title;
}

// Calls `method` of `receiver` whenever `sender` emits `signal`, both named by their signatures.
void connectByName(QObject *sender, const char *signal, QObject *receiver, const char *method)
{
    // The panel's signals are declared in QML, so there is no C++ member to point at and they are
    // looked up at run time. Signatures must be in normalized form, such as "chosen(QUrl)"; a name
    // that is not found gives an invalid method and no connection.
    const QMetaObject *from = sender->metaObject();
    const QMetaObject *to = receiver->metaObject();
    QObject::connect(sender, from->method(from->indexOfSignal(signal)), receiver,
                     to->method(to->indexOfMethod(method)));
}

// The engine of the views in `window`.
QQmlEngine *engineOf(const QQuickWindow &window)
{
    // A window created by QML has an engine itself. For one that only hosts views, the direct
    // children of its content item are asked, and no deeper items.
    if (QQmlEngine *engine = qmlEngine(&window))
        return engine;
    const QList<QQuickItem *> items = window.contentItem()->childItems();
    for (QQuickItem *item : items) {
        if (QQmlEngine *engine = qmlEngine(item))
            return engine;
    }
    return nullptr;
}

} // namespace

QuickFilePicker::QuickFilePicker(QString dialogsModule)
    : m_module(std::move(dialogsModule))
{
}

// Defined here, where QQmlEngine is a complete type, because the header only declares it and the
// unique_ptr must be able to delete it.
QuickFilePicker::~QuickFilePicker() = default;

QString QuickFilePicker::unavailableNotice()
{
    return u"The file panel could not be opened, so nothing was chosen."_s;
}

void QuickFilePicker::openFiles(const Request &request, bool multiple, Chosen chosen)
{
    show(request, multiple ? u"FileDialog.OpenFiles"_s : u"FileDialog.OpenFile"_s, std::move(chosen));
}

void QuickFilePicker::saveFile(const Request &request, Chosen chosen)
{
    // Qt's own panel keeps its "Open" button in save mode.
    Request saving = request;
    if (saving.acceptLabel.isEmpty())
        saving.acceptLabel = u"Save"_s;
    show(saving, u"FileDialog.SaveFile"_s, std::move(chosen));
}

void QuickFilePicker::chooseFolder(const Request &request, Chosen chosen)
{
    Request starting = request;
    // Not wherever the application happened to be started from.
    if (starting.folder.isEmpty() || !QFileInfo(starting.folder).isDir())
        starting.folder = QDir::homePath();
    // `chosen` is passed by reference and copied only on success, so it is still whole for the
    // fallback below.
    if (showDesktopFolderPanel(starting, chosen))
        return;
    showFolderPanel(starting, std::move(chosen));
}

bool QuickFilePicker::showDesktopFolderPanel(const Request &request, const Chosen &chosen)
{
    // Only Absent is a lasting answer. Unknown and Present both go on to make a new dialog.
    if (m_desktopFolderPanel == DesktopPanel::Absent)
        return false;
    // Made at the first request and kept for the picker's life. Dialogs that stay open become its
    // children, so they cannot outlive the picker.
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    QQmlComponent component(m_engine.get());
    // The answer is given only once the panel is known to be the desktop's.
    component.setData(uR"(import QtQml
import %1
FolderDialog { property QtObject answer; modality: Qt.WindowModal
  onAccepted: if (answer) answer.take([selectedFolder]); onRejected: if (answer) answer.take([]) })"_s.arg(m_module)
                          .toUtf8(),
                      QUrl());
    // Owned here until the panel is known to be shown, so each early return below destroys it.
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog) {
        logLine(quickFilePickerTag, u"the folder panel could not be made: "_s + component.errorString(),
                LogLevel::Warning);
        return false;
    }
    dialog->setProperty("parentWindow", QVariant::fromValue(Platform::keyWindow()));
    dialog->setProperty("title", panelTitle(request));
    if (!request.acceptLabel.isEmpty())
        dialog->setProperty("acceptLabel", request.acceptLabel);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.folder));
    QMetaObject::invokeMethod(dialog.get(), "open");
    // Qt's own panel is made as a child of the dialog, where a desktop's is not: it is set aside
    // before a frame shows it.
    const QList<QObject *> children = dialog->children();
    const bool own = std::any_of(children.cbegin(), children.cend(), [](const QObject *child) {
        return child->inherits("QQuickPlatformFolderDialog");
    });
    if (own) {
        m_desktopFolderPanel = DesktopPanel::Absent;
        // Closing may report a rejection. `answer` is not set yet, so the QML handler does nothing
        // and the request stays open for the application's own panel.
        QMetaObject::invokeMethod(dialog.get(), "close");
        return false;
    }
    // The remembered state is left alone here, so the next folder request tries the desktop again.
    if (!dialog->property("visible").toBool()) {
        logLine(quickFilePickerTag, u"the desktop's folder panel did not show"_s, LogLevel::Warning);
        return false;
    }
    m_desktopFolderPanel = DesktopPanel::Present;
    QObject *shown = dialog.release();
    shown->setParent(m_engine.get());
    // As a child of the dialog the answer can delete it through parent(), and is itself deleted
    // with it.
    shown->setProperty("answer", QVariant::fromValue<QObject *>(new PanelAnswer(chosen, shown)));
    return true;
}

void QuickFilePicker::showFolderPanel(const Request &request, Chosen chosen)
{
    QWindow *window = Platform::keyWindow();
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    // The panel becomes an item in this window's scene, so it is made with the engine of the views
    // there instead of m_engine.
    QQmlEngine *engine = quickWindow ? engineOf(*quickWindow) : nullptr;
    if (!engine) {
        logLine(quickFilePickerTag, u"the folder panel has no window to show in"_s, LogLevel::Warning);
        fail(window, chosen);
        return;
    }
    QQmlComponent component(engine);
    component.setData("import Vantry\nFolderPanel {}\n", QUrl());
    // Initial properties are set before the panel completes, so it starts with its folder and
    // labels already in place.
    QObject *panel = component.createWithInitialProperties(
        {{u"parent"_s, QVariant::fromValue<QObject *>(quickWindow->contentItem())},
         {u"folder"_s, QUrl::fromLocalFile(request.folder)},
         {u"title"_s, panelTitle(request)},
         {u"acceptLabel"_s, request.acceptLabel}});
    if (!panel) {
        logLine(quickFilePickerTag, u"the folder panel could not be made: "_s + component.errorString(),
                LogLevel::Warning);
        fail(window, chosen);
        return;
    }
    // This sets ownership, so the panel goes with the window; the `parent` property given above
    // only places it in the scene.
    panel->setParent(quickWindow);
    auto *answer = new PanelAnswer(std::move(chosen), panel);
    // Both signals are connected before the panel opens, so no answer can be missed.
    connectByName(panel, "chosen(QUrl)", answer, "takeFolder(QUrl)");
    connectByName(panel, "cancelled()", answer, "cancel()");
    QMetaObject::invokeMethod(panel, "open");
}

void QuickFilePicker::show(const Request &request, const QString &fileMode, Chosen chosen)
{
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    // The window the user works in is the one that asked. Qt's own panel is drawn inside it:
    // without a window it never shows, and never answers either.
    QWindow *window = Platform::keyWindow();
    // The handlers use `answer` without a null check, unlike the desktop folder panel's, so it
    // must be set before open() is called.
    const QString qml = uR"(import QtQml
import %1
FileDialog { property QtObject answer; fileMode: %2; modality: Qt.WindowModal
  onAccepted: answer.take(selectedFiles); onRejected: answer.take([]) })"_s.arg(m_module, fileMode);
    QQmlComponent component(m_engine.get());
    component.setData(qml.toUtf8(), QUrl());
    QObject *dialog = component.create();
    if (!dialog) {
        logLine(quickFilePickerTag, u"the file panel could not be made: "_s + component.errorString(),
                LogLevel::Warning);
        fail(window, chosen);
        return;
    }
    dialog->setParent(m_engine.get());
    dialog->setProperty("parentWindow", QVariant::fromValue(window));
    dialog->setProperty("title", panelTitle(request));
    if (!request.acceptLabel.isEmpty())
        dialog->setProperty("acceptLabel", request.acceptLabel);
    if (!request.nameFilters.isEmpty())
        dialog->setProperty("nameFilters", request.nameFilters);
    if (!request.folder.isEmpty())
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.folder));
    if (!request.suggestedName.isEmpty()) {
        // The name is joined to the folder: "/home/me/Docs" and "note.txt" preselect
        // "/home/me/Docs/note.txt". Without a folder the bare name is used.
        const QString base = request.folder.isEmpty() ? QString() : request.folder + u'/';
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(base + request.suggestedName));
    }
    // The callback is copied, not moved, because fail() below still needs it if the panel does not
    // show.
    dialog->setProperty("answer", QVariant::fromValue<QObject *>(new PanelAnswer(chosen, dialog)));
    QMetaObject::invokeMethod(dialog, "open");
    // open() reports no failure, so visibility right after it decides whether the panel came up.
    if (dialog->property("visible").toBool())
        return;
    logLine(quickFilePickerTag, window ? u"the file panel did not show in the window"_s
                                       : u"the file panel has no window to show in"_s,
            LogLevel::Warning);
    // Takes the PanelAnswer and its copy of the callback with it before fail() calls the same
    // callback, so the request is not answered twice.
    delete dialog;
    fail(window, chosen);
}

void QuickFilePicker::fail(QWindow *window, const Chosen &chosen)
{
    // The caller is answered first, so it gets its empty list even when the window is not a Qt
    // Quick one or the notice cannot be made.
    chosen({});
    // `window` may be null; the cast then gives null as well.
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return;
    // m_engine exists on both ways here: show() makes it, and chooseFolder() tries
    // showDesktopFolderPanel() before showFolderPanel(). That function makes the engine before it
    // can ever record Absent.
    QQmlComponent component(m_engine.get());
    component.setData(R"(import QtQuick
import QtQuick.Controls
Dialog {
    id: notice
    required property string message
    required property QtObject closing
    objectName: "filePanelNotice"
    x: notice.parent ? Math.round((notice.parent.width - notice.width) / 2) : 0
    y: notice.parent ? Math.round((notice.parent.height - notice.height) / 2) : 0
    modal: true
    padding: 20
    standardButtons: Dialog.Ok
    Overlay.modal: Rectangle {
        color: "#66000000"
    }
    onClosed: notice.closing.closed()
    Label {
        width: Math.min(360, notice.parent ? notice.parent.width - 80 : 360)
        text: notice.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
})",
                      QUrl());
    // Made before the notice because `closing` is a required property of it. The unique_ptr
    // deletes it if the notice cannot be made.
    auto closing = std::make_unique<NoticeClosing>();
    QObject *notice = component.createWithInitialProperties(
        {{u"parent"_s, QVariant::fromValue<QObject *>(quickWindow->contentItem())},
         {u"message"_s, unavailableNotice()},
         {u"closing"_s, QVariant::fromValue<QObject *>(closing.get())}});
    if (!notice) {
        logLine(quickFilePickerTag, u"the notice could not be made: "_s + component.errorString(), LogLevel::Warning);
        return;
    }
    notice->setParent(quickWindow);
    // Must come before open(), since closed() finds the notice through its parent.
    closing.release()->setParent(notice);
    QMetaObject::invokeMethod(notice, "open");
}

#include "QuickFilePicker.moc"
