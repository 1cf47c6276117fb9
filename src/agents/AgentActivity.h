#pragma once

#include "store/AIModel.h"

#include <QList>
#include <QString>

// The progress of an agent or Vor run that the window shows above the composer: the current
// step with the phases it has gone through, and for runs that hand work to several models one row
// per task. A value: writers publish a whole new one each time.
struct AgentActivity {
    enum class Phase {
        // Waiting for the model's turn.
        Thinking = 0,
        // Running a tool that changes no file.
        Processing = 1,
        // Running edit_code or write_file.
        MakingEdits = 2,
        // The step is over.
        Done = 3,
    };

    struct Entry {
        Phase phase = Phase::Thinking;
        bool isComplete = false;
        bool operator==(const Entry &) const = default;
    };

    struct TaskEntry {
        enum class State { Pending, Running, Done };

        // The task's position in its run, from 0.
        int id = 0;
        QString modelName;
        AIProvider provider = AIProvider::OpenRouter;
        QString task;
        State state = State::Pending;
        bool operator==(const TaskEntry &) const = default;
    };

    // Counted from 1.
    int step = 1;
    // The phases reached in this step, each once, in the order first reached.
    QList<Entry> entries;
    QList<TaskEntry> tasks;
    QString tasksTitle = QStringLiteral("Vor");

    bool operator==(const AgentActivity &) const = default;

    // A new step: thinking, not complete; no tasks.
    [[nodiscard]] static AgentActivity startingStep(int step);

    // Completes the latest phase and makes `phase` the current one (reopening it when it was
    // reached before in this step).
    void advance(Phase phase);
    void completeAll();
};
