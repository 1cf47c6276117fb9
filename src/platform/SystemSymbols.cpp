#include "platform/SystemSymbols.h"

#include "core/Log.h"

#include <QFontDatabase>
#include <QSet>

#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace SystemSymbols {
namespace {
struct Symbol {
    std::u16string_view name;
    char16_t codepoint; // in Material Icons; the comment names its icon there
};

constexpr std::array symbols{
    Symbol{u"arrow.triangle.merge", 0xe0b3},                       // call_merge
    Symbol{u"shuffle", 0xe043},                                    // shuffle
    Symbol{u"bubble.left.and.bubble.right", 0xe0bf},               // forum
    Symbol{u"chevron.left.forwardslash.chevron.right", 0xe86f},    // code
    Symbol{u"photo", 0xe410},                                      // photo
    Symbol{u"film", 0xe02c},                                       // movie
    Symbol{u"checkmark.circle.fill", 0xe86c},                      // check_circle
    Symbol{u"exclamationmark.triangle.fill", 0xe002},              // warning
    Symbol{u"sidebar.left", 0xf114},                               // view_sidebar
    Symbol{u"square.and.pencil", 0xe745},                          // edit_note
    Symbol{u"gear", 0xe8b8},                                       // settings
    Symbol{u"list.bullet.rectangle", 0xe0ee},                      // list_alt
    Symbol{u"cloud.fill", 0xe2bd},                                 // cloud
    Symbol{u"infinity", 0xeb3d},                                   // all_inclusive
    Symbol{u"arrow.triangle.branch", 0xe0b6},                      // call_split
    Symbol{u"terminal", 0xeb8e},                                   // terminal
    Symbol{u"clock", 0xe8b5},                                      // schedule
    Symbol{u"chevron.down", 0xe5cf},                               // expand_more
    Symbol{u"checkmark", 0xe5ca},                                  // check
    Symbol{u"exclamationmark.triangle", 0xf083},                   // warning_amber
    Symbol{u"arrow.up.circle.fill", 0xf182},                       // arrow_circle_up
    Symbol{u"xmark", 0xe5cd},                                      // close
    Symbol{u"xmark.circle.fill", 0xe5c9},                          // cancel
    Symbol{u"wand.and.sparkles", 0xe663},                          // auto_fix_high
    Symbol{u"sparkle", 0xe65f},                                    // auto_awesome
    Symbol{u"plus", 0xe145},                                       // add
    Symbol{u"photo.on.rectangle", 0xe413},                         // photo_library
    Symbol{u"gauge.with.dots.needle.50percent", 0xe9e4},           // speed
    Symbol{u"folder", 0xe2c7},                                     // folder
    Symbol{u"key", 0xe0da},                                        // vpn_key
    Symbol{u"square.and.arrow.down", 0xe2c4},                      // file_download
    Symbol{u"play.circle.fill", 0xe1c4},                           // play_circle
    Symbol{u"pause.circle.fill", 0xe035},                          // pause_circle_filled
    Symbol{u"arrow.clockwise", 0xe5d5},                            // refresh
    Symbol{u"doc.on.doc", 0xe14d},                                 // content_copy
    Symbol{u"arrow.up.left.and.arrow.down.right", 0xf1ce},         // open_in_full
    Symbol{u"app.connected.to.app.below.fill", 0xe9f4},            // hub
};

constexpr char16_t fallback = 0xe8fd; // help_outline

QStringView nameOf(const Symbol &symbol)
{
    return QStringView(symbol.name.data(), qsizetype(symbol.name.size()));
}
} // namespace

QString glyph(QStringView name)
{
    for (const Symbol &symbol : symbols) {
        if (nameOf(symbol) == name)
            return QString(QChar(symbol.codepoint));
    }
    return {};
}

QString glyphOrFallback(QStringView name)
{
    QString found = glyph(name);
    if (!found.isEmpty())
        return found;
    // Main thread, like every view that asks.
    static QSet<QString> reported;
    const QString key = name.toString();
    if (!reported.contains(key)) {
        reported.insert(key);
        logLine(u"Symbols", u"no symbol named \"%1\"; drawing the fallback"_s.arg(key), LogLevel::Warning);
    }
    return QString(QChar(fallback));
}

QStringList names()
{
    QStringList all;
    all.reserve(qsizetype(symbols.size()));
    for (const Symbol &symbol : symbols)
        all.append(nameOf(symbol).toString());
    return all;
}

QString fontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(u":/vantry/fonts/MaterialIcons-Regular.ttf"_s);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logLine(u"Symbols", u"the symbol font could not be loaded"_s, LogLevel::Warning);
            return u"Material Icons"_s;
        }
        return families.constFirst();
    }();
    return family;
}

} // namespace SystemSymbols
