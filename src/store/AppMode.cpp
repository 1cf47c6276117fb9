/*
 * Holds the fixed facts about each composer mode and reads and writes the chosen mode in the user
 * defaults. The picker texts come from one table indexed by the mode's numeric value.
 */
#include "store/AppMode.h"

#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {
struct Picker {
    AppMode mode;
    std::u16string_view title;
    std::u16string_view symbol;
    std::u16string_view help;
};

// Rows must stand in the order of AppMode, with one for each mode, since picker() indexes without
// a check: Photo is 2 and takes the third row.
constexpr std::array pickers{
    Picker{AppMode::Chat, u"Vantry", u"bubble.left.and.bubble.right", u"Ask anything."},
    Picker{AppMode::Code, u"Vantry Code", u"chevron.left.forwardslash.chevron.right",
           u"Reads and edits code on your computer."},
    Picker{AppMode::Photo, u"Vantry Photo", u"photo", u"Generates images from a description."},
    Picker{AppMode::Video, u"Vantry Video", u"film", u"Generates short video clips."},
};

const Picker &picker(AppMode mode)
{
    return pickers[std::size_t(mode)];
}
} // namespace

bool supportsVoduzo(AppMode mode)
{
    // A mode added to the enumeration counts as media until it is named here.
    return mode == AppMode::Chat || mode == AppMode::Code;
}

bool isMedia(AppMode mode)
{
    return !supportsVoduzo(mode);
}

QString pickerTitle(AppMode mode)
{
    return QStringView(picker(mode).title).toString();
}

QString pickerSymbol(AppMode mode)
{
    return QStringView(picker(mode).symbol).toString();
}

QString pickerHelp(AppMode mode)
{
    return QStringView(picker(mode).help).toString();
}

AppMode storedAppMode(const UserDefaults &defaults)
{
    const auto stored = defaults.string(QLatin1String(appModeKey));
    // Chat is the fallback twice: for no stored string and for one that matches no mode.
    return stored ? fromRaw<AppMode>(*stored).value_or(AppMode::Chat) : AppMode::Chat;
}

void storeAppMode(AppMode mode, UserDefaults &defaults)
{
    defaults.set(QLatin1String(appModeKey), rawValue(mode));
}
