/*
 * Gathers the view model's state, the chosen folder and one setting into an Inputs value, derives
 * a whole Content from it in a static function that reads no members, and signals only when the
 * result differs from the one held. The followed state signals lead to the same full
 * recomputation, so no handler has to know which property it affects. Changes of the input text
 * take a separate path: they call the view model's syncTypedCommand(), except while
 * releaseCommand() runs.
 */
#include "window/ComposerPresenter.h"

#include "agents/VoduzoWorkspace.h"
#include "code/CodeSettings.h"
#include "code/CodeStatusText.h"

#include <QDir>

using namespace Qt::StringLiterals;

ComposerPresenter::ComposerPresenter(QObject *parent)
    : ComposerPresenter(VoduzoWorkspace::shared(), CodeSettings::shared(), parent)
{
}

ComposerPresenter::ComposerPresenter(VoduzoWorkspace &workspace, CodeSettings &codeSettings, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_codeSettings(codeSettings)
{
    // Both objects are kept by reference and read at each update(), so they must outlive this
    // presenter's use of them.
    connect(&workspace, &VoduzoWorkspace::folderChanged, this, &ComposerPresenter::update);
    connect(&codeSettings, &CodeSettings::showsStatusLineChanged, this, &ComposerPresenter::update);
    update();
}

void ComposerPresenter::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Without this the previous view model would go on triggering update() and the command check
    // after being replaced.
    for (const auto &connection : std::as_const(m_follow))
        disconnect(connection);
    m_follow.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        // The view model's own clearing and a chosen suggestion count as much as typing; the text
        // it holds already does not.
        m_follow.append(connect(viewModel, &ChatViewModel::inputTextChanged, this, [this] {
            if (m_viewModel && !m_releasing)
                m_viewModel->syncTypedCommand();
        }));
        for (const auto signal : {&ChatViewModel::derivedStateChanged, &ChatViewModel::modeChanged,
                                  &ChatViewModel::isLoadingChanged, &ChatViewModel::activeCommandChanged})
            m_follow.append(connect(viewModel, signal, this, &ComposerPresenter::update));
    }
    // Listeners of this signal still read the content derived for the previous view model;
    // update() replaces it just after.
    Q_EMIT viewModelChanged();
    update();
}

void ComposerPresenter::releaseCommand()
{
    if (!m_viewModel)
        return;
    // The text change made inside the call reaches the lambda in setViewModel() directly, while
    // the flag is still set. A queued connection there would deliver it after the flag is cleared,
    // and the check would run after all.
    m_releasing = true;
    m_viewModel->releaseCommand();
    m_releasing = false;
}

QString ComposerPresenter::placeholder(const std::optional<SlashCommand> &command, bool isLoading, AppMode mode)
{
    if (command) {
        if (const auto builtIn = command->builtIn())
            return codeCommands::placeholder(*builtIn);
        // The order matters: custom() is dereferenced last and untested, so a command must be
        // custom if it is neither built in nor a connector.
        if (const auto *connector = command->connector())
            return u"What should "_s + connector->name + u" do?"_s;
        return command->custom()->placeholder;
    }
    if (mode == AppMode::Code)
        return isLoading ? u"Working… type /btw to ask something on the side"_s
                         : u"Describe a change, or press / for commands"_s;
    return u"Message…"_s;
}

ComposerPresenter::Content ComposerPresenter::content(const Inputs &inputs)
{
    const bool code = inputs.mode == AppMode::Code;
    Content content;
    content.placeholder = placeholder(inputs.command, inputs.isLoading, inputs.mode);
    content.chipText = inputs.command ? u'/' + inputs.command->id() : QString();
    // In Code mode a side question or a command beside the run can still be typed.
    content.fieldEnabled = !(inputs.isLoading && !code);
    content.showsCloud = inputs.mode == AppMode::Chat;
    content.cloudEnabled = inputs.canSend && inputs.canUseCloud;
    content.cloudToolTip =
        inputs.cloudDisabledReason.value_or(u"Run in the background on this device, so the composer stays free"_s);
    content.showsVoduzoChip = inputs.toolsEnabled && supportsVoduzo(inputs.mode);
    // In Code mode the tools are always on: there is nothing to turn off.
    content.showsVoduzoClose = !code;
    content.voduzoButtonsEnabled = !inputs.isLoading;
    // Decided from the path itself, because a QDir made from an empty path stands for the current
    // directory and its name does not come out empty.
    const bool hasFolder = !inputs.voduzoFolder.isEmpty();
    // The root folder has no last component of its own: it shows as itself.
    const QString last = QDir(inputs.voduzoFolder).dirName();
    // "/home/me/app" gives "· app", "/" gives "· /", and no folder gives the invitation to choose
    // one.
    content.voduzoFolderLabel =
        hasFolder ? u"· "_s + (last.isEmpty() ? inputs.voduzoFolder : last) : u"· choose a folder"_s;
    content.voduzoFolderToolTip = hasFolder ? inputs.voduzoFolder : u"Choose the folder Voduzo may read and edit"_s;
    content.showsStatusLine = CodeStatusText::statusLineShown(inputs.mode, inputs.statusLineSwitchedOn);
    return content;
}

void ComposerPresenter::update()
{
    Inputs inputs;
    inputs.voduzoFolder = m_workspace.folder();
    inputs.statusLineSwitchedOn = m_codeSettings.showsStatusLine();
    // Without a view model the defaults of Inputs stand: Chat mode, nothing loading, no command,
    // and sending off.
    if (m_viewModel) {
        const ChatViewModel &model = *m_viewModel;
        inputs.mode = model.mode();
        inputs.isLoading = model.isLoading();
        inputs.command = model.activeCommand();
        inputs.canSend = model.canSend();
        inputs.canUseCloud = model.canUseCloud();
        inputs.cloudDisabledReason = model.cloudDisabledReason();
        inputs.toolsEnabled = model.toolsEnabled();
    }
    setContent(content(inputs));
}

void ComposerPresenter::setContent(const Content &content)
{
    if (content == m_content)
        return;
    // Stored before the signal, since the getters that bindings call in answer to it read
    // m_content.
    m_content = content;
    Q_EMIT contentChanged();
}
