#pragma once

#include "core/RawEnum.h"
#include "platform/UserDefaults.h"

#include <QString>

// The composer's mode.
enum class AppMode { Chat, Code, Photo, Video };

template <>
struct RawEnum<AppMode> {
    static constexpr std::array rows{
        RawRow<AppMode>{AppMode::Chat, u"chat"},
        RawRow<AppMode>{AppMode::Code, u"code"},
        RawRow<AppMode>{AppMode::Photo, u"photo"},
        RawRow<AppMode>{AppMode::Video, u"video"},
    };
};

// Whether the agent's tools can be on in this mode (chat and code).
[[nodiscard]] bool supportsVoduzo(AppMode mode);
// Whether the mode makes media instead of a conversation; always the opposite of supportsVoduzo.
[[nodiscard]] bool isMedia(AppMode mode);
// The mode picker's title, system symbol name and tooltip.
[[nodiscard]] QString pickerTitle(AppMode mode);
[[nodiscard]] QString pickerSymbol(AppMode mode);
[[nodiscard]] QString pickerHelp(AppMode mode);

// The mode is kept in the user defaults under "app_mode"; a missing or unknown value reads as chat.
inline constexpr char appModeKey[] = "app_mode";
[[nodiscard]] AppMode storedAppMode(const UserDefaults &defaults = UserDefaults::shared());
void storeAppMode(AppMode mode, UserDefaults &defaults = UserDefaults::shared());
