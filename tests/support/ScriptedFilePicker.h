#pragma once

#include "platform/FilePicker.h"

#include <QList>
#include <QQueue>
#include <QStringList>

#include <utility>

namespace testsupport {

// Panels answered at once with the next queued answer (none queued: cancelled); every request is
// kept. Handed to what takes a picker; ScriptedFilePicker also stands in for the system's panels.
class ScriptedPanels : public FilePicker
{
public:
    enum class Panel { Open, OpenMany, Save, Folder };
    struct Asked {
        Panel panel;
        Request request;
    };

    ScriptedPanels() = default;
    ScriptedPanels(const ScriptedPanels &) = delete;
    ScriptedPanels &operator=(const ScriptedPanels &) = delete;

    // The paths the next panel gives; an empty list is a cancelled panel.
    void answer(QStringList paths) { m_answers.enqueue(std::move(paths)); }

    void openFiles(const Request &request, bool multiple, Chosen chosen) override
    {
        reply({multiple ? Panel::OpenMany : Panel::Open, request}, std::move(chosen));
    }
    void saveFile(const Request &request, Chosen chosen) override { reply({Panel::Save, request}, std::move(chosen)); }
    void chooseFolder(const Request &request, Chosen chosen) override
    {
        reply({Panel::Folder, request}, std::move(chosen));
    }

    QList<Asked> asked;
    // While set, a panel stays open until release(), as the user may take a while to answer.
    bool holding = false;
    // Answers the panel kept open.
    void release()
    {
        if (Chosen chosen = std::exchange(m_held, nullptr))
            chosen(nextAnswer());
    }

private:
    void reply(Asked ask, Chosen chosen)
    {
        asked.append(std::move(ask));
        if (holding)
            m_held = std::move(chosen);
        else
            chosen(nextAnswer());
    }

    QStringList nextAnswer() { return m_answers.isEmpty() ? QStringList{} : m_answers.dequeue(); }

    QQueue<QStringList> m_answers;
    Chosen m_held;
};

// Stands in for the system's panels while it exists.
class ScriptedFilePicker final : public ScriptedPanels
{
public:
    ScriptedFilePicker() { FilePicker::setShared(this); }
    ~ScriptedFilePicker() override { FilePicker::setShared(nullptr); }
    ScriptedFilePicker(const ScriptedFilePicker &) = delete;
    ScriptedFilePicker &operator=(const ScriptedFilePicker &) = delete;
};

} // namespace testsupport
