/*
 * Answers the menu's bindings by reading the view model afresh on each call, so nothing it shows
 * is cached here. Switching view models drops the old connections, then leads the new one's change
 * signals, and its workspace's folder signal, into the single itemsChanged. The choosing methods
 * write through the view model and its preferences and emit nothing themselves, so the menu
 * refreshes when the view model reports a change. Without a view model the flags are false, the
 * texts are empty or neutral, and the actions do nothing.
 */
#include "window/PlusMenuPresenter.h"

#include "agents/VoduzoWorkspace.h"
#include "core/RawEnum.h"
#include "store/EffortPreferences.h"
#include "window/ModelPickers.h"

#include <QDir>
#include <QImageReader>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

PlusMenuPresenter::PlusMenuPresenter(QObject *parent)
    : QObject(parent)
{
}

PlusMenuPresenter::~PlusMenuPresenter() = default;

void PlusMenuPresenter::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Only the connections made here are cut, by their handles. Left in place, they would let the
    // former view model go on refreshing this menu. A handle whose sender is already destroyed
    // does no harm.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        // The derived state covers the mode, the model, the photos, the run and Voduzo.
        for (const auto signal : {&ChatViewModel::derivedStateChanged, &ChatViewModel::selectedEffortChanged})
            m_connections.append(connect(viewModel, signal, this, &PlusMenuPresenter::itemsChanged));
        // This signal comes from the workspace, not the view model, so its handle must join the
        // list too, or a switch would leave the old workspace connected.
        m_connections.append(connect(&viewModel->services().workspace, &VoduzoWorkspace::folderChanged, this,
                                     &PlusMenuPresenter::itemsChanged));
    }
    Q_EMIT viewModelChanged();
    Q_EMIT itemsChanged();
}

QString PlusMenuPresenter::attachTitle() const
{
    // The reason becomes the end of the title: "busy" would give "Attach photos — busy". With no
    // reason, or no view model, the plain title with the ellipsis is used.
    const auto reason = m_viewModel ? m_viewModel->attachUnavailableReason() : std::nullopt;
    return reason ? u"Attach photos — "_s + *reason : u"Attach photos…"_s;
}

bool PlusMenuPresenter::attachEnabled() const
{
    return m_viewModel && m_viewModel->canAttachPhotos();
}

bool PlusMenuPresenter::modelShown() const
{
    // effortShown() builds on this check, so hiding the model submenu in a media mode hides the
    // effort submenu with it.
    return m_viewModel && !isMedia(m_viewModel->mode());
}

QString PlusMenuPresenter::modelTitle() const
{
    return m_viewModel ? u"Model: "_s + m_viewModel->selectedModel().displayName() : QString();
}

void PlusMenuPresenter::chooseModel(const QString &model)
{
    if (m_viewModel)
        ModelPickers::assignModel(*m_viewModel, model);
}

QString PlusMenuPresenter::modelSlug() const
{
    return m_viewModel ? rawValue(m_viewModel->selectedModel()) : QString();
}

bool PlusMenuPresenter::effortShown() const
{
    // The order matters: modelShown() is false without a view model, which guards the dereference
    // after it.
    return modelShown() && m_viewModel->selectedEffort().has_value();
}

QString PlusMenuPresenter::effortTitle() const
{
    const auto effort = m_viewModel ? m_viewModel->selectedEffort() : std::nullopt;
    return effort ? u"Effort: "_s + title(*effort) : QString();
}

QVariantList PlusMenuPresenter::efforts() const
{
    QVariantList rows;
    // Past this check the view model is known to be set, so the lines below use it without testing
    // again.
    if (!effortShown())
        return rows;
    // Kept as an optional for the comparison in the loop, which is true just where the values are
    // equal. If the model does not list the selected effort, no row is marked current.
    const auto current = m_viewModel->selectedEffort();
    const QList<ReasoningEffort> supported = m_viewModel->selectedModel().supportedEfforts();
    for (const ReasoningEffort effort : supported) {
        rows.append(QVariantMap{
            {u"title"_s, title(effort)},
            {u"effort"_s, rawValue(effort)},
            {u"current"_s, effort == current},
        });
    }
    return rows;
}

bool PlusMenuPresenter::voduzoShown() const
{
    return m_viewModel && supportsVoduzo(m_viewModel->mode());
}

bool PlusMenuPresenter::voduzoOn() const
{
    return m_viewModel && m_viewModel->toolsEnabled();
}

// voduzoShown() has to be tested first, as it is false without a view model and so guards the two
// calls that follow.
bool PlusMenuPresenter::voduzoEnabled() const
{
    // In Code mode the tools are always on.
    return voduzoShown() && !m_viewModel->isLoading() && m_viewModel->mode() != AppMode::Code;
}

QString PlusMenuPresenter::folderTitle() const
{
    const QString folder = m_viewModel ? m_viewModel->services().workspace.folder() : QString();
    if (folder.isEmpty())
        return u"Choose Voduzo folder…"_s;
    // Only the last part of the path is shown: /home/me/site reads "Voduzo folder: site…".
    return u"Voduzo folder: "_s + QDir(folder).dirName() + u"…"_s;
}

bool PlusMenuPresenter::folderEnabled() const
{
    return m_viewModel && !m_viewModel->isLoading();
}

QString PlusMenuPresenter::title(ReasoningEffort effort)
{
    return displayName(effort);
}

FilePicker::Request PlusMenuPresenter::photoPanel()
{
    // The image types this build can read, as the photos are read when attached.
    QStringList patterns;
    // The formats are bare names such as "png"; each becomes a lower-case pattern such as "*.png".
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats)
        patterns.append(u"*."_s + QString::fromLatin1(format).toLower());
    // Done after lower-casing, which can make two names equal. Sorting then gives the filter a
    // steady order, as in "Images (*.jpg *.png)".
    patterns.removeDuplicates();
    std::sort(patterns.begin(), patterns.end());
    FilePicker::Request request;
    request.message = u"Choose up to %1 photos to send with your message"_s.arg(ChatViewModel::photoLimit);
    request.acceptLabel = u"Attach"_s;
    request.nameFilters = {u"Images (%1)"_s.arg(patterns.join(u' '))};
    return request;
}

void PlusMenuPresenter::choosePhotos()
{
    if (!m_viewModel)
        return;
    // The callback holds its own guarded pointer instead of this presenter. Photos go to the view
    // model that was set when the panel was opened, even if another has been set since, and
    // nowhere if it has been destroyed.
    const QPointer<ChatViewModel> viewModel = m_viewModel;
    FilePicker::shared().openFiles(photoPanel(), true, [viewModel](const QStringList &paths) {
        if (viewModel && !paths.isEmpty())
            viewModel->attachPhotos(paths);
    });
}

void PlusMenuPresenter::chooseEffort(const QString &effort)
{
    // A text that names no effort level ends here, before the preferences or the selection are
    // touched.
    const auto chosen = fromRaw<ReasoningEffort>(effort);
    if (!m_viewModel || !chosen)
        return;
    // Read once, so that the effort is stored and read back for the same model.
    const AIModel model = m_viewModel->selectedModel();
    UserDefaults &defaults = m_viewModel->services().defaults;
    EffortPreferences::set(*chosen, model, defaults);
    m_viewModel->setSelectedEffort(EffortPreferences::effort(model, defaults));
}

void PlusMenuPresenter::setVoduzo(bool on)
{
    if (m_viewModel)
        m_viewModel->setVoduzoChosen(on);
}
