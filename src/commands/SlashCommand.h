#pragma once

#include "commands/CodeCommand.h"
#include "commands/CustomCommand.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// A command of the composer: a built-in one, a connected work app, or one of the user's own.
class SlashCommand final
{
public:
    struct Connector {
        QString slug;
        QString name;
        bool operator==(const Connector &) const = default;
    };
    using Value = std::variant<CodeCommand, Connector, CustomCommand>;

    SlashCommand(CodeCommand command) // NOLINT(google-explicit-constructor): a built-in is a command
        : m_value(command)
    {
    }
    SlashCommand(Connector connector) // NOLINT(google-explicit-constructor)
        : m_value(std::move(connector))
    {
    }
    SlashCommand(CustomCommand command) // NOLINT(google-explicit-constructor)
        : m_value(std::move(command))
    {
    }

    bool operator==(const SlashCommand &) const = default;

    [[nodiscard]] const Value &value() const { return m_value; }
    [[nodiscard]] std::optional<CodeCommand> builtIn() const;
    [[nodiscard]] const Connector *connector() const { return std::get_if<Connector>(&m_value); }
    [[nodiscard]] const CustomCommand *custom() const { return std::get_if<CustomCommand>(&m_value); }
    [[nodiscard]] bool isBuiltIn(CodeCommand command) const { return builtIn() == command; }

    // The word typed after "/": the command word, the connector's slug or the own command's name.
    [[nodiscard]] QString id() const;
    // The line shown beside the command.
    [[nodiscard]] QString summary() const;

    // Every built-in command, in table order.
    [[nodiscard]] static const QList<SlashCommand> &builtIns();
    // The command the text's first word names (lower-cased, after one "/"): by id first, then by
    // a built-in command's short name.
    [[nodiscard]] static std::optional<SlashCommand> exact(const QString &text, const QList<SlashCommand> &commands);
    // The text after the first word, trimmed of blanks; empty without a space.
    [[nodiscard]] static QString argument(const QString &text);
    // The text without the spaces and tabs at its ends; line breaks stay.
    [[nodiscard]] static QString trimmedOfBlanks(const QString &text);
    // The "/" menu for the composer text: prefix matches, then matches inside the word, else
    // short-name matches. The "Agents & Integrations" group shows only when its word is typed whole.
    [[nodiscard]] static QList<SlashCommand> matches(const QString &text, const QList<SlashCommand> &commands);

private:
    Value m_value;
};
