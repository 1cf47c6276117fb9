#include "window/code/CodeBarsPresenter.h"

#include "agents/VoduzoWorkspace.h"
#include "chat/ChatViewModel.h"
#include "code/CodeSettings.h"
#include "code/CodeStatusText.h"
#include "code/VantryHome.h"
#include "core/RawEnum.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
std::optional<QString> chosenFolder(const VoduzoWorkspace &workspace)
{
    return workspace.hasFolder() ? std::optional<QString>(workspace.folder()) : std::nullopt;
}
} // namespace

CodeBarsPresenter::CodeBarsPresenter(ChatViewModel &viewModel, OwnKeyRouting &ownKeys, QObject *parent)
    : QObject(parent)
    , m_viewModel(&viewModel)
    , m_coverage(ownKeys)
{
    VoduzoWorkspace &workspace = viewModel.workspace();
    CodeSettings &settings = viewModel.codeSettings();
    for (auto signal : {&ChatViewModel::modeChanged, &ChatViewModel::selectedModelChanged})
        connect(&viewModel, signal, this, &CodeBarsPresenter::updateStatusLine);
    connect(&workspace, &VoduzoWorkspace::folderChanged, this, &CodeBarsPresenter::updateStatusLine);
    connect(&settings, &CodeSettings::sandboxChanged, this, &CodeBarsPresenter::updateStatusLine);
    connect(&settings, &CodeSettings::showsStatusLineChanged, this, &CodeBarsPresenter::updateStatusLine);
    connect(&m_coverage, &OwnKeyCoverage::ownKeysChanged, this, &CodeBarsPresenter::updateStatusLine);
    connect(&viewModel, &ChatViewModel::terminalChatChanged, this, &CodeBarsPresenter::updateBar);
    connect(&workspace, &VoduzoWorkspace::folderChanged, this, &CodeBarsPresenter::updateBar);
    updateStatusLine();
    updateBar();
}

QString CodeBarsPresenter::workThereTitle()
{
    return VantryHome::isSandboxed() ? u"Choose that folder\u2026"_s : u"Work there"_s;
}

void CodeBarsPresenter::workThere()
{
    if (!m_viewModel)
        return;
    if (const std::optional<TerminalChat> &chat = m_viewModel->terminalChat())
        m_viewModel->useTerminalFolder(*chat);
}

void CodeBarsPresenter::updateStatusLine()
{
    if (!m_viewModel)
        return;
    const AIModel model = m_viewModel->selectedModel();
    const CodeSettings &settings = m_viewModel->codeSettings();
    const CodeStatusText::KeySource key{m_coverage.activeOwnKeys().provider(rawValue(model)),
                                        m_coverage.ownKeyCovers(model)};
    const bool shown = CodeStatusText::statusLineShown(m_viewModel->mode(), settings.showsStatusLine());
    const QString line
        = CodeStatusText::statusLine(model, chosenFolder(m_viewModel->workspace()), key, settings.sandbox());
    if (shown == m_statusLineShown && line == m_statusLine)
        return;
    m_statusLineShown = shown;
    m_statusLine = line;
    Q_EMIT statusLineChanged();
}

void CodeBarsPresenter::updateBar()
{
    if (!m_viewModel)
        return;
    Bar bar;
    if (const std::optional<TerminalChat> &chat = m_viewModel->terminalChat()) {
        const VoduzoWorkspace &workspace = m_viewModel->workspace();
        const QString &path = chat->workspace;
        const CodeStatusText::BarLocation location
            = CodeStatusText::barLocation(path, chosenFolder(workspace), workspace.isFolder(path));
        const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
        bar = {location.text, location.inPlace, canonical.isEmpty() ? path : canonical};
    }
    if (bar == m_bar)
        return;
    m_bar = bar;
    Q_EMIT terminalBarChanged();
}
