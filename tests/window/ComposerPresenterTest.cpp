/*
 * Checks the presenter behind the message composer in two ways. The table tests hand a plain set
 * of inputs to its static functions and compare the content that comes back, so they need no view
 * model, workspace or settings object. The fixture tests attach a presenter to a live view model,
 * change that model, the workspace or the code settings, and read the presenter's getters straight
 * after each change. Between them they cover both the rules for what is shown and the wiring that
 * keeps it up to date.
 */
#include "window/ComposerPresenter.h"

#include "chat/ChatFixture.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Inputs = ComposerPresenter::Inputs;

// The first field stays fixed while the name varies: the placeholder row expects "Linear" as
// passed in here, not the lower-case "linear".
SlashCommand connector(const QString &name)
{
    return SlashCommand::Connector{u"linear"_s, name};
}

// Only the placeholder varies, because a chip for such a command is expected to show that text
// unchanged. The return converts the CustomCommand into a SlashCommand.
SlashCommand own(const QString &placeholder)
{
    CustomCommand command;
    command.name = u"standup"_s;
    command.placeholder = placeholder;
    return command;
}

} // namespace

// A chip decides the placeholder first, so the Help chip keeps its own text even while a run is
// on. Without a chip, a run changes the text in code mode only: chat reads "Message…" whether idle
// or running. Each row goes through both placeholder() and content(), so the two cannot drift
// apart.
TEST(ComposerPresenter, PlaceholderFollowsTheChipThenTheRunAndTheMode)
{
    const struct {
        const char *name;
        std::optional<SlashCommand> command;
        bool isLoading;
        AppMode mode;
        QString expected;
    } rows[] = {
        {"built-in chip", SlashCommand(CodeCommand::Btw), false, AppMode::Code,
         codeCommands::placeholder(CodeCommand::Btw)},
        {"built-in chip during a run", SlashCommand(CodeCommand::Help), true, AppMode::Code,
         codeCommands::placeholder(CodeCommand::Help)},
        {"connector chip", connector(u"Linear"_s), false, AppMode::Code, u"What should Linear do?"_s},
        {"own command chip", own(u"What did you do today?"_s), false, AppMode::Code, u"What did you do today?"_s},
        {"code, running", std::nullopt, true, AppMode::Code, u"Working… type /btw to ask something on the side"_s},
        {"code, idle", std::nullopt, false, AppMode::Code, u"Describe a change, or press / for commands"_s},
        {"chat", std::nullopt, false, AppMode::Chat, u"Message…"_s},
        {"chat, running", std::nullopt, true, AppMode::Chat, u"Message…"_s},
        {"photo", std::nullopt, false, AppMode::Photo, u"Message…"_s},
        {"video, running", std::nullopt, true, AppMode::Video, u"Message…"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ComposerPresenter::placeholder(row.command, row.isLoading, row.mode), row.expected);
        // Built afresh for each row, so nothing carries over from the row before and the fields
        // left unset keep their defaults.
        Inputs inputs;
        inputs.mode = row.mode;
        inputs.isLoading = row.isLoading;
        inputs.command = row.command;
        EXPECT_EQ(ComposerPresenter::content(inputs).placeholder, row.expected);
    }
}

// In chat the button always shows, but is enabled only when canSend and canUseCloud both hold.
// With an empty field (canSend false, no reason given) it is disabled and still carries the
// ordinary tip; a given reason replaces that tip.
TEST(ComposerPresenter, CloudButtonShowsOnlyInChatAndSaysWhyItIsOff)
{
    const QString free = u"Run in the background on this device, so the composer stays free"_s;
    const QString voduzo = u"Turn off Voduzo Mode to run a background task."_s;
    const QString photos = u"Photos can't go to a background task. Send it here instead."_s;
    const struct {
        const char *name;
        AppMode mode;
        bool canSend;
        bool canUseCloud;
        std::optional<QString> reason;
        bool shows;
        bool enabled;
        QString tip;
    } rows[] = {
        {"chat, text", AppMode::Chat, true, true, std::nullopt, true, true, free},
        {"chat, empty field", AppMode::Chat, false, true, std::nullopt, true, false, free},
        {"chat, Voduzo on", AppMode::Chat, true, false, voduzo, true, false, voduzo},
        {"chat, a photo", AppMode::Chat, true, false, photos, true, false, photos},
        {"code", AppMode::Code, true, false, std::nullopt, false, false, free},
        {"photo", AppMode::Photo, true, false, std::nullopt, false, false, free},
        {"video", AppMode::Video, true, false, std::nullopt, false, false, free},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Inputs inputs;
        inputs.mode = row.mode;
        inputs.canSend = row.canSend;
        inputs.canUseCloud = row.canUseCloud;
        inputs.cloudDisabledReason = row.reason;
        const auto content = ComposerPresenter::content(inputs);
        EXPECT_EQ(content.showsCloud, row.shows);
        EXPECT_EQ(content.cloudEnabled, row.enabled);
        // A hidden button's tip is not compared, so the tip in the code, photo and video rows is
        // only a filler.
        if (row.shows) {
            EXPECT_EQ(content.cloudToolTip, row.tip);
        }
    }
}

// Each output follows its own rule. The field locks during a run except in code; the chip needs
// the tools flag and chat or code; the close button is missing only in code; the Voduzo buttons
// are off during any run; the status line needs both code mode and its switch. For example, chat
// running with tools on keeps the chip and its close button but locks the field and the buttons.
TEST(ComposerPresenter, FieldVoduzoChipAndStatusLineFollowModeAndRun)
{
    const struct {
        const char *name;
        AppMode mode;
        bool isLoading;
        bool tools;
        bool statusLineOn;
        bool field;
        bool chip;
        bool close;
        bool voduzoButtons;
        bool statusLine;
    } rows[] = {
        {"chat idle, tools off", AppMode::Chat, false, false, false, true, false, true, true, false},
        {"chat idle, Voduzo on", AppMode::Chat, false, true, false, true, true, true, true, false},
        {"chat running, Voduzo on", AppMode::Chat, true, true, false, false, true, true, false, false},
        {"code idle", AppMode::Code, false, true, false, true, true, false, true, false},
        {"code running, status line on", AppMode::Code, true, true, true, true, true, false, false, true},
        {"chat, status line on", AppMode::Chat, false, false, true, true, false, true, true, false},
        {"photo running", AppMode::Photo, true, false, false, false, false, true, false, false},
        // The tools never show outside chat and code, whatever the flag says.
        {"video, tools flag", AppMode::Video, false, true, false, true, false, true, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Inputs inputs;
        inputs.mode = row.mode;
        inputs.isLoading = row.isLoading;
        inputs.toolsEnabled = row.tools;
        inputs.statusLineSwitchedOn = row.statusLineOn;
        const auto content = ComposerPresenter::content(inputs);
        EXPECT_EQ(content.fieldEnabled, row.field);
        EXPECT_EQ(content.showsVoduzoChip, row.chip);
        EXPECT_EQ(content.showsVoduzoClose, row.close);
        EXPECT_EQ(content.voduzoButtonsEnabled, row.voduzoButtons);
        EXPECT_EQ(content.showsStatusLine, row.statusLine);
    }
}

// The label is "· " and the last part of the path, with a trailing slash ignored:
// "/home/ann/work/" gives "· work". The root has no such part and is shown as "/". The tip repeats
// the path exactly as given, slash included.
TEST(ComposerPresenter, VoduzoLabelNamesTheFolderAndItsPath)
{
    const struct {
        const char *name;
        QString folder;
        QString label;
        QString tip;
    } rows[] = {
        {"none", QString(), u"· choose a folder"_s, u"Choose the folder Voduzo may read and edit"_s},
        {"a folder", u"/home/ann/projects/site"_s, u"· site"_s, u"/home/ann/projects/site"_s},
        {"trailing slash", u"/home/ann/work/"_s, u"· work"_s, u"/home/ann/work/"_s},
        {"the root", u"/"_s, u"· /"_s, u"/"_s},
        // Shown as plain text by the view: markup stays as typed.
        {"markup in the name", u"/tmp/<b>bold"_s, u"· <b>bold"_s, u"/tmp/<b>bold"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Inputs inputs;
        inputs.voduzoFolder = row.folder;
        const auto content = ComposerPresenter::content(inputs);
        EXPECT_EQ(content.voduzoFolderLabel, row.label);
        EXPECT_EQ(content.voduzoFolderToolTip, row.tip);
    }
}

namespace {
class ComposerPresenterFollowTest : public ChatFixture
{
protected:
    // Shares the fixture's workspace and settings, which is how later changes to them reach it.
    // The base class is built first and destroyed last, so both outlive the presenter.
    ComposerPresenter presenter{workspace, codeSettings};
};
} // namespace

TEST_F(ComposerPresenterFollowTest, ATypedCommandBecomesTheChipFromAnySourceButNotFromTheTextItStartsWith)
{
    ChatViewModel &vm = make();
    vm.setMode(AppMode::Code);
    vm.setInputText(u"/help "_s);
    // Attached only after the text is set; the other way round, "/help " would count as a change
    // and become the chip.
    presenter.setViewModel(&vm);
    // What the field held when the composer came is left as it is.
    EXPECT_FALSE(vm.activeCommand().has_value());
    EXPECT_EQ(presenter.chipText(), QString());

    // Created after attaching, so it counts only signals caused by the edits below.
    QSignalSpy changed(&presenter, &ComposerPresenter::contentChanged);
    vm.setInputText(u"/plan tidy the settings"_s);
    // Ends the test here if no command was taken, since the next line dereferences the optional.
    ASSERT_TRUE(vm.activeCommand().has_value());
    EXPECT_EQ(vm.activeCommand()->id(), u"plan"_s);
    EXPECT_EQ(vm.inputText(), u"tidy the settings"_s);
    EXPECT_EQ(presenter.chipText(), u"/plan"_s);
    EXPECT_EQ(presenter.placeholder(), codeCommands::placeholder(CodeCommand::Plan));
    EXPECT_FALSE(changed.isEmpty());

    // Released back into text, it is not taken again until the text changes.
    presenter.releaseCommand();
    EXPECT_FALSE(vm.activeCommand().has_value());
    EXPECT_EQ(vm.inputText(), u"/plan tidy the settings"_s);
    vm.setInputText(u"/plan tidy the settings page"_s);
    ASSERT_TRUE(vm.activeCommand().has_value());
    EXPECT_EQ(vm.inputText(), u"tidy the settings page"_s);

    // A presenter that lets go of the view model stops following it.
    vm.setActiveCommand(std::nullopt);
    presenter.setViewModel(nullptr);
    vm.setInputText(u"/help "_s);
    // The chip was cleared before the presenter let go, so a command found here could only have
    // come from this new text.
    EXPECT_FALSE(vm.activeCommand().has_value());
}

TEST_F(ComposerPresenterFollowTest, FollowsTheFolderTheStatusLineAndTheRules)
{
    ChatViewModel &vm = make();
    presenter.setViewModel(&vm);
    EXPECT_TRUE(presenter.showsCloud());
    // Nothing has been typed yet, so there is nothing to send: the button shows but is off until
    // the text below arrives.
    EXPECT_FALSE(presenter.cloudEnabled());

    vm.setInputText(u"hello"_s);
    EXPECT_TRUE(presenter.cloudEnabled());
    vm.setVoduzoChosen(true);
    EXPECT_TRUE(presenter.showsVoduzoChip());
    EXPECT_FALSE(presenter.cloudEnabled());
    EXPECT_EQ(presenter.cloudToolTip(), u"Turn off Voduzo Mode to run a background task."_s);

    const QString folder = home.file(u"site"_s);
    QDir().mkpath(folder);
    workspace.choose(folder);
    EXPECT_EQ(presenter.voduzoFolderLabel(), u"· site"_s);

    vm.setMode(AppMode::Code);
    EXPECT_FALSE(presenter.showsCloud());
    EXPECT_FALSE(presenter.showsVoduzoClose());
    // Compared with the setting, not a fixed value, so the starting state doesn't matter. Flipping
    // the switch and comparing again covers both states, and shows that the line needs no run.
    EXPECT_EQ(presenter.showsStatusLine(), codeSettings.showsStatusLine());
    codeSettings.setShowsStatusLine(!codeSettings.showsStatusLine());
    EXPECT_EQ(presenter.showsStatusLine(), codeSettings.showsStatusLine());
}
