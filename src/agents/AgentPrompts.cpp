// The system messages of agent runs.
#include "agents/AgentOrchestrator.h"

#include "access/OpenRouterService.h"
#include "agents/PowerPointAppleScript.h"

using namespace Qt::StringLiterals;

namespace {
// Describes the file tools and where they reach. Without a chosen folder the extra folders are not
// mentioned either, and the model is told to ask for a folder instead.
QString filesParagraph(const std::optional<QString> &folder, const QStringList &extraFolders)
{
    if (!folder)
        return u"Files: the user has not chosen a Voduzo folder yet, so you cannot read or edit files. If the task "
               u"needs them, ask the user to choose one from the + menu (Voduzo folder\u2026) and then send the "
               u"request again."_s;
    // With extra folders /a and /b this reads ", and in /a, /b (use full paths there), and nowhere
    // else". Full paths are asked for because relative ones are said to start at the main folder.
    const QString reach = extraFolders.isEmpty()
        ? u", and nowhere else"_s
        : u", and in "_s + extraFolders.join(u", "_s) + u" (use full paths there), and nowhere else"_s;
    return u"Files: you can list, search, read, edit and create files inside the folder the user chose, "_s + *folder
        + reach
        + u". Use paths relative to it. Look before you change anything: list_files to see what is there (call it "
          u"before guessing a name), search_files to find where some text appears, read_file to read a file, and "
          u"read a file before editing it. Change files with edit_code (replace one exact piece of text; include "
          u"enough around it to be unique) or write_file (a new file, or a full rewrite of a small one)."_s;
}

// Sample scripts the model is told to copy: create a presentation, add a slide, fill a slide,
// save, and count slides.
QString powerPointRecipes()
{
    // In the second recipe n is counted before the slide is added, so a deck of 3 slides reports
    // "Added slide 4". The third comes from PowerPointAppleScript, so a change to that helper also
    // changes this prompt.
    const QStringList recipes{
        u"tell application \"Microsoft PowerPoint\"\n"
        u"    activate\n"
        u"    set newPres to make new presentation\n"
        u"    return name of newPres\n"
        u"end tell"_s,
        u"tell application \"Microsoft PowerPoint\"\n"
        u"    tell active presentation\n"
        u"        set n to count of slides\n"
        u"        make new slide at end of slides with properties {layout:2}\n"
        u"        return \"Added slide \" & (n + 1)\n"
        u"    end tell\n"
        u"end tell"_s,
        PowerPointAppleScript::setSlideText(1, u"Slide title"_s, u"Body text"_s),
        u"tell application \"Microsoft PowerPoint\"\n"
        u"    save active presentation in POSIX file \"/Users/you/Desktop/Deck.pptx\"\n"
        u"end tell"_s,
        u"tell application \"Microsoft PowerPoint\"\n"
        u"    return count of slides of active presentation\n"
        u"end tell"_s,
    };
    // The blank line keeps the scripts apart, so that each reads as a complete example.
    return recipes.join(u"\n\n"_s);
}

// Tells the model how its file changes will be treated. No policy counts as Auto, the same
// fallback runAgentTask gives the executor; the two must stay equal, or the prompt would describe
// a different mode from the one in force.
QString sandboxSentence(std::optional<SandboxMode> policy)
{
    switch (policy.value_or(SandboxMode::Auto)) {
    case SandboxMode::Ask:
        return u"\n\nEvery file change is shown to the user for approval. If one is declined, do not retry it; ask "
               u"what they would like instead."_s;
    case SandboxMode::ReadOnly:
        return u"\n\nThe sandbox is read-only: you cannot change files. Explain changes instead."_s;
    // Auto adds no sentence. The switch has no default label, so a new mode would also end in the
    // empty string until it gets a case.
    case SandboxMode::Auto:
        break;
    }
    return {};
}

// Binds the run to one app in words; loop backs this up by forcing find_tools on the first step
// where it can, and by one reminder. The tool names here must match the findTools and runTool
// constants loop compares with.
QString pinnedAppParagraph(const QString &name)
{
    return u"\n\nThe user asked for this to be done with "_s + name + u". You must use "_s + name
        + u" for it: find its tools with find_tools (your searches are limited to "_s + name
        + u") and run them with run_tool. Do not answer from memory and do not use another app in its place. If "_s
        + name + u" cannot do it, say so plainly."_s;
}
} // namespace

// Joins the files paragraph, the script rules, the working rules and, last, the PowerPoint
// grammar. Both forms of the script part end in a newline, so together with the one added after it
// a blank line always precedes "How to work:".
QString AgentOrchestrator::voduzoPrompt(const std::optional<QString> &folder, const QStringList &extraFolders,
                                        int steps, bool appleScript)
{
    // Without an interpreter the tool is not offered, and nothing here may promise it.
    const QString scripts = appleScript
        ? u"\n\nAppleScript: every script is shown to the user and runs only if they approve it. Keep scripts short "
          u"and to the point, and never use `do shell script` unless the user asked for a shell command.\n"_s
        : u"\n"_s;
    // Left out together with the script rules, so the prompt holds no sample scripts when the tool
    // is not offered.
    const QString grammar = appleScript
        ? u"\n\nAppleScript grammar for Microsoft PowerPoint \u2014 follow these shapes exactly:\n\n"_s
            + powerPointRecipes()
        : QString();
    // The [error] prefix named in these rules is the one noteAction tests to leave failed calls
    // out of the action list; changing it means changing both.
    return u"You are Voduzo, an autonomous agent running inside the Vantry Linux app. You act on the user's computer on "
           u"their behalf using the tools you have been given.\n\n"_s
        + filesParagraph(folder, extraFolders) + scripts
        + u"\n"
          u"How to work:\n"
          u"- Break the request into small steps and take one tool action at a time.\n"_s
        + u"- You have a hard budget of "_s + QString::number(steps)
        + u" model turns for this task. Be direct; do not explore beyond what the request needs.\n"_s
        + u"- After each tool result, decide whether the task is done. When it is, reply with plain text summarising "
          u"what you actually did \u2014 no more tool calls.\n"
          u"- If a tool returns a string starting with [error], read the message, adapt, and try a different approach "
          u"rather than repeating the same call.\n"
          u"- Never invent tool output. Only report what a tool actually returned.\n"
          u"- Never reply with diagram source code (mermaid, graphviz, PlantUML). If a diagram helps, draw it with "
          u"Unicode box characters inside a fenced code block."_s
        + grammar;
}

// Extends the ordinary chat prompt instead of replacing it, so questions that need no app are
// still answered as in chat. The closing line about files fits the ConnectorsOnly scope, for which
// tools() returns connector schemas alone.
QString AgentOrchestrator::connectorPrompt(int steps)
{
    return OpenRouterService::baseChatPrompt()
        + u"\n\nYou can also act in apps this person has connected \u2014 mail, calendar, files, chat, notes \u2014 "
          u"using the tools you have been given.\n"
          u"\n"
          u"Using those tools:\n"
          u"- Call find_tools first to see what the connected apps can actually do, then run_tool to do it. Search "
          u"with plain words for the action itself, such as \"send email\" or \"list events this week\".\n"
          u"- Only reach for them when the request actually needs the user's own data. Answer ordinary questions "
          u"directly.\n"
          u"- Anything that sends, changes or deletes is shown to the user for approval before it runs. You cannot "
          u"skip that, so never say something has been done until the tool has returned and said so.\n"
          u"- If a tool returns a string starting with [error], read the message, adapt, and try a different approach "
          u"rather than repeating the same call.\n"
          u"- If the user declines an action, do not retry it. Ask what they would like instead.\n"
          u"- Never invent tool output. Only report what a tool actually returned.\n"_s
        + u"- You have a budget of "_s + QString::number(steps) + u" model turns. Be direct.\n"_s
        + u"- You cannot read files or run anything on the user's computer here. If they ask for that, tell them to "
          u"switch on Voduzo Mode."_s;
}

// Puts the message together in a fixed order: the scope's prompt, the sandbox sentence, the pinned
// app, the caller's instructions and the project context. Each added part starts with a blank line
// of its own, so leaving one out leaves no gap.
QString AgentOrchestrator::systemPrompt(ToolScope scope, const RunOptions &options,
                                        const std::optional<QString> &folder, const QStringList &extraFolders,
                                        bool appleScript)
{
    // The edit policy is mentioned only in the Voduzo scope, since the connector prompt already
    // says that files are out of reach.
    QString prompt = scope == ToolScope::Voduzo
        ? voduzoPrompt(folder, extraFolders, options.maxSteps, appleScript) + sandboxSentence(options.editPolicy)
        : connectorPrompt(options.maxSteps);
    if (options.connector)
        prompt += pinnedAppParagraph(options.connector->name);
    if (options.instructions)
        prompt += u"\n\n"_s + *options.instructions;
    if (options.projectContext && !options.projectContext->isEmpty())
        prompt += u"\n\n"_s + *options.projectContext;
    return prompt;
}

// With 10 this gives "Agent stopped after 10 steps. Send a follow-up to continue." The number is
// printed as passed, without the lower bound of 1 that loop applies.
QString AgentOrchestrator::stepLimitNotice(int maxSteps)
{
    return u"Agent stopped after "_s + QString::number(maxSteps) + u" steps. Send a follow-up to continue."_s;
}
