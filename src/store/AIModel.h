#pragma once

#include "core/RawEnum.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The maker of a model; the raw value is the name shown.
enum class AIProvider { OpenRouter, OpenAI, Anthropic, Google, XAI, Meta, DeepSeek };

template <>
struct RawEnum<AIProvider> {
    static constexpr std::array rows{
        RawRow<AIProvider>{AIProvider::OpenRouter, u"OpenRouter"},
        RawRow<AIProvider>{AIProvider::OpenAI, u"OpenAI"},
        RawRow<AIProvider>{AIProvider::Anthropic, u"Anthropic"},
        RawRow<AIProvider>{AIProvider::Google, u"Google"},
        RawRow<AIProvider>{AIProvider::XAI, u"xAI"},
        RawRow<AIProvider>{AIProvider::Meta, u"Meta"},
        RawRow<AIProvider>{AIProvider::DeepSeek, u"DeepSeek"},
    };
};

// The mark colour of a provider (Vor runs colour each task's provider mark with it).
[[nodiscard]] QColor providerColor(AIProvider provider);

// The class the model menu groups a model under; ordered free < standard < flagship.
enum class ModelClass { Free, Standard, Flagship };

template <>
struct RawEnum<ModelClass> {
    static constexpr std::array rows{
        RawRow<ModelClass>{ModelClass::Free, u"free"},
        RawRow<ModelClass>{ModelClass::Standard, u"standard"},
        RawRow<ModelClass>{ModelClass::Flagship, u"flagship"},
    };
};

// Sent as "reasoning": {"effort": <raw value>}, only to models that support it.
enum class ReasoningEffort { Minimal, Low, Medium, High, XHigh, Max };

template <>
struct RawEnum<ReasoningEffort> {
    static constexpr std::array rows{
        RawRow<ReasoningEffort>{ReasoningEffort::Minimal, u"minimal"},
        RawRow<ReasoningEffort>{ReasoningEffort::Low, u"low"},
        RawRow<ReasoningEffort>{ReasoningEffort::Medium, u"medium"},
        RawRow<ReasoningEffort>{ReasoningEffort::High, u"high"},
        RawRow<ReasoningEffort>{ReasoningEffort::XHigh, u"xhigh"},
        RawRow<ReasoningEffort>{ReasoningEffort::Max, u"max"},
    };
};

// The name shown for a level: "Minimal", "Low", "Medium", "High", "Extra high", "Max".
[[nodiscard]] QString displayName(ReasoningEffort effort);

// One model of the compiled-in catalogue. Its raw value is the slug ("maker/model") that requests
// send and records store; rawValue(), fromRaw<AIModel>() and allCases<AIModel>() work as for every
// enumeration with raw values, in catalogue order.
class AIModel final
{
public:
    enum Case : quint8 {
        Mix,
        AutoFree,
        GptOSS120B,
        GptOSS20B,
        Gemma4_31B,
        GeminiFlash38,
        GeminiPro31,
        GeminiFlashLite35,
        ClaudeOpus55,
        ClaudeOpus5,
        ClaudeSonnet55,
        ClaudeSonnet5,
        MuseGlimmer,
        DeepSeekV4Flash,
        GptSol61,
        GptLuna6,
        GptAstra6,
        ClaudeFable51,
        MuseSpark13,
        Grok47,
        Grok46,
        DeepSeekR1,
        DeepSeekV4Pro,
        GeminiArgon4,
        ClaudeHaiku55,
        MuseSparkOpen,
        DeepSeekV41Flash,
        DeepSeekV41Flash1017,
        MuseWonder,
    };

    constexpr AIModel(Case value) noexcept // NOLINT(google-explicit-constructor): a case is a model
        : m_case(value)
    {
    }

    [[nodiscard]] constexpr Case value() const noexcept { return m_case; }
    friend constexpr bool operator==(AIModel, AIModel) = default;

    // The models of one class in catalogue order; `Mix` is in none of them.
    [[nodiscard]] static QList<AIModel> models(ModelClass modelClass);

    [[nodiscard]] QString displayName() const;
    [[nodiscard]] AIProvider provider() const;
    [[nodiscard]] ModelClass modelClass() const;
    // In ascending order; empty for models that take no effort.
    [[nodiscard]] QList<ReasoningEffort> supportedEfforts() const;
    [[nodiscard]] bool supports(ReasoningEffort effort) const;
    // Present exactly when supportedEfforts() is not empty.
    [[nodiscard]] std::optional<ReasoningEffort> defaultEffort() const;
    // Whether the model receives pictures.
    [[nodiscard]] bool seesImages() const;
    // The logo's asset name ("ModelLogos/<family>"); none for Mix and AutoFree.
    [[nodiscard]] std::optional<QString> logoName() const;

private:
    Case m_case;
};

[[nodiscard]] inline size_t qHash(AIModel model, size_t seed = 0) noexcept
{
    return ::qHash(int(model.value()), seed);
}

namespace catalogue {

constexpr quint8 effortBit(ReasoningEffort effort)
{
    return quint8(1u << int(effort));
}

inline constexpr quint8 noEfforts = 0;
inline constexpr quint8 lowMediumHigh = effortBit(ReasoningEffort::Low) | effortBit(ReasoningEffort::Medium)
    | effortBit(ReasoningEffort::High);
inline constexpr quint8 minimalToHigh = effortBit(ReasoningEffort::Minimal) | lowMediumHigh;
inline constexpr quint8 lowToXHigh = lowMediumHigh | effortBit(ReasoningEffort::XHigh);
inline constexpr quint8 lowToMax = lowToXHigh | effortBit(ReasoningEffort::Max);
inline constexpr quint8 allSix = effortBit(ReasoningEffort::Minimal) | lowToMax;
inline constexpr quint8 highXHigh = effortBit(ReasoningEffort::High) | effortBit(ReasoningEffort::XHigh);
inline constexpr quint8 lowHighMax = effortBit(ReasoningEffort::Low) | effortBit(ReasoningEffort::High)
    | effortBit(ReasoningEffort::Max);

// One row of the catalogue. An empty logo family means the model shows a system symbol.
struct Entry {
    AIModel::Case model;
    std::u16string_view slug;
    std::u16string_view displayName;
    AIProvider provider;
    ModelClass modelClass;
    quint8 efforts;
    std::optional<ReasoningEffort> defaultEffort;
    bool seesImages;
    std::u16string_view logoFamily;
};

using enum AIModel::Case;
using P = AIProvider;
using C = ModelClass;
using E = ReasoningEffort;
inline constexpr std::optional<ReasoningEffort> none = std::nullopt;

// The order of this table is the catalogue's order everywhere (menus, models()).
inline constexpr std::array entries{
    Entry{Mix, u"vantry/mix", u"Vor", P::OpenRouter, C::Free, noEfforts, none, false, u""},
    Entry{AutoFree, u"openrouter/free", u"Random Free Model", P::OpenRouter, C::Free, noEfforts, none, false, u""},
    Entry{GptOSS120B, u"openai/gpt-oss-120b", u"ChatGPT oss 120b", P::OpenAI, C::Free, lowMediumHigh, E::Medium, false, u"openai"},
    Entry{GptOSS20B, u"openai/gpt-oss-20b", u"ChatGPT oss 20b", P::OpenAI, C::Free, lowMediumHigh, E::Medium, false, u"openai"},
    Entry{Gemma4_31B, u"google/gemma-4-31b-it", u"Gemma 4 31B", P::Google, C::Free, noEfforts, none, true, u"gemma"},
    Entry{GeminiFlash38, u"google/gemini-3.8-flash", u"Gemini 3.8 Flash", P::Google, C::Standard, lowMediumHigh, E::Medium, true, u"gemini"},
    Entry{GeminiPro31, u"google/gemini-3.1-pro-preview", u"Gemini 3.1 Pro", P::Google, C::Standard, lowMediumHigh, E::Medium, true, u"gemini"},
    Entry{GeminiFlashLite35, u"google/gemini-3.5-flash-lite", u"Gemini 3.5 Flash Lite", P::Google, C::Standard, minimalToHigh, E::Minimal, true, u"gemini"},
    Entry{ClaudeOpus55, u"anthropic/claude-opus-5.5", u"Claude Opus 5.5", P::Anthropic, C::Standard, lowToMax, E::High, true, u"claude"},
    Entry{ClaudeOpus5, u"anthropic/claude-opus-5", u"Claude Opus 5", P::Anthropic, C::Standard, lowToMax, E::High, true, u"claude"},
    Entry{ClaudeSonnet55, u"anthropic/claude-sonnet-5.5", u"Claude Sonnet 5.5", P::Anthropic, C::Standard, lowToMax, E::High, true, u"claude"},
    Entry{ClaudeSonnet5, u"anthropic/claude-sonnet-5", u"Claude Sonnet 5", P::Anthropic, C::Standard, lowToMax, E::High, true, u"claude"},
    Entry{MuseGlimmer, u"meta/muse-glimmer-30b", u"Muse Glimmer 30B", P::Meta, C::Standard, lowToXHigh, E::Medium, true, u"meta"},
    Entry{DeepSeekV4Flash, u"deepseek/deepseek-v4-flash", u"DeepSeek V4 Flash", P::DeepSeek, C::Standard, highXHigh, E::High, false, u"deepseek"},
    Entry{GptSol61, u"openai/gpt-6.1-sol", u"ChatGPT 6.1 Sol", P::OpenAI, C::Standard, lowToMax, E::Medium, true, u"openai"},
    Entry{GptLuna6, u"openai/gpt-6-luna", u"ChatGPT 6 Luna", P::OpenAI, C::Standard, lowToMax, E::Medium, true, u"openai"},
    Entry{GptAstra6, u"openai/gpt-6-astra", u"ChatGPT 6 Astra", P::OpenAI, C::Flagship, lowToMax, E::Medium, true, u"openai"},
    Entry{ClaudeFable51, u"anthropic/claude-fable-5.1", u"Claude Fable 5.1", P::Anthropic, C::Flagship, lowToMax, E::High, true, u"claude"},
    Entry{MuseSpark13, u"meta/muse-spark-1.3", u"Muse Spark 1.3", P::Meta, C::Flagship, allSix, E::Medium, true, u"meta"},
    Entry{Grok47, u"x-ai/grok-4.7", u"Grok 4.7", P::XAI, C::Flagship, lowToXHigh, E::High, true, u"grok"},
    Entry{Grok46, u"x-ai/grok-4.6", u"Grok 4.6", P::XAI, C::Flagship, lowToXHigh, E::High, true, u"grok"},
    Entry{DeepSeekR1, u"deepseek/deepseek-r1-0528", u"DeepSeek R1 0528", P::DeepSeek, C::Flagship, noEfforts, none, false, u"deepseek"},
    Entry{DeepSeekV4Pro, u"deepseek/deepseek-v4-pro", u"DeepSeek V4 Pro", P::DeepSeek, C::Flagship, highXHigh, E::High, false, u"deepseek"},
    Entry{GeminiArgon4, u"google/gemini-4-argon", u"Gemini 4 Argon", P::Google, C::Standard, lowMediumHigh, E::Medium, true, u"gemini"},
    Entry{ClaudeHaiku55, u"anthropic/claude-haiku-5.5", u"Claude Haiku 5.5", P::Anthropic, C::Standard, lowToMax, E::Medium, true, u"claude"},
    Entry{MuseSparkOpen, u"meta/muse-spark-open", u"Muse Spark Open", P::Meta, C::Standard, lowToXHigh, E::Medium, true, u"meta"},
    Entry{DeepSeekV41Flash, u"deepseek/deepseek-v4.1-flash", u"DeepSeek V4.1 Flash", P::DeepSeek, C::Standard, lowHighMax, E::High, true, u"deepseek"},
    Entry{DeepSeekV41Flash1017, u"deepseek/deepseek-v4.1-flash-1017", u"DeepSeek V4.1 Flash 1017", P::DeepSeek, C::Standard, lowHighMax, E::High, true, u"deepseek"},
    Entry{MuseWonder, u"meta/muse-wonder", u"Muse Wonder", P::Meta, C::Flagship, allSix, E::Medium, true, u"meta"},
};

} // namespace catalogue

template <>
struct RawEnum<AIModel> {
    static constexpr auto rows = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array{RawRow<AIModel>{AIModel(catalogue::entries[I].model), catalogue::entries[I].slug}...};
    }(std::make_index_sequence<catalogue::entries.size()>());
};
