#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A tool call as a model's reply carries it. Every key is required: a missing key or a value of
// another JSON type fails the decoding; other keys are ignored.
struct AIToolCall {
    struct FunctionCall {
        QString name;
        // The arguments object as the JSON text the model sent; only the tool that runs parses it.
        QString arguments;

        bool operator==(const FunctionCall &) const = default;
        [[nodiscard]] static std::optional<FunctionCall> fromJson(const QJsonValue &value);
    };

    QString id;
    QString type;
    FunctionCall function;

    bool operator==(const AIToolCall &) const = default;
    [[nodiscard]] static std::optional<AIToolCall> fromJson(const QJsonValue &value);
};
