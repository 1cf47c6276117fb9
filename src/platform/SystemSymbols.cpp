#include "platform/SystemSymbols.h"

#include "core/Log.h"

#include <QFontDatabase>

#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace SystemSymbols {
namespace {
struct Symbol {
    std::u16string_view name;
    char16_t codepoint; // in Material Icons
};

constexpr std::array symbols{
    Symbol{u"arrow.triangle.merge", 0xe0b3},                      // call_merge
    Symbol{u"shuffle", 0xe043},                                   // shuffle
    Symbol{u"bubble.left.and.bubble.right", 0xe0bf},              // forum
    Symbol{u"chevron.left.forwardslash.chevron.right", 0xe86f},   // code
    Symbol{u"photo", 0xe410},                                     // photo
    Symbol{u"film", 0xe02c},                                      // movie
    Symbol{u"checkmark.circle.fill", 0xe86c},                     // check_circle
    Symbol{u"exclamationmark.triangle.fill", 0xe002},             // warning
    Symbol{u"play.circle.fill", 0xe038},                          // play_circle_filled
    Symbol{u"xmark.circle.fill", 0xe5c9},                         // cancel
    Symbol{u"arrow.clockwise", 0xe5d5},                           // refresh
    Symbol{u"checkmark", 0xe5ca},                                 // check
    Symbol{u"doc.on.doc", 0xe14d},                                // content_copy
    Symbol{u"square.and.arrow.down", 0xe2c4},                     // file_download
    Symbol{u"arrow.up.left.and.arrow.down.right", 0xe5d0},        // fullscreen
};
} // namespace

QString glyph(QStringView name)
{
    for (const Symbol &symbol : symbols) {
        if (QStringView(symbol.name.data(), qsizetype(symbol.name.size())) == name)
            return QString(QChar(symbol.codepoint));
    }
    return {};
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
