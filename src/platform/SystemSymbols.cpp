#include "platform/SystemSymbols.h"

#include "core/Log.h"

#include <QFile>
#include <QFontDatabase>
#include <QSet>
#include <QStringEncoder>
#include <QtEndian>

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
    Symbol{u"chevron.right", 0xe5cc},                              // chevron_right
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
    // The built-in commands' symbols.
    Symbol{u"apple.terminal", 0xeb8e},                             // terminal
    Symbol{u"arrow.down.app", 0xf090},                             // download
    Symbol{u"arrow.down.circle", 0xf181},                          // arrow_circle_down
    Symbol{u"arrow.down.right.and.arrow.up.left", 0xe94d},         // compress
    Symbol{u"arrow.triangle.turn.up.right.diamond", 0xe988},       // assistant_direction
    Symbol{u"arrow.uturn.backward", 0xe166},                       // undo
    Symbol{u"backward", 0xe020},                                   // fast_rewind
    Symbol{u"book", 0xea19},                                       // menu_book
    Symbol{u"brain", 0xea4a},                                      // psychology
    Symbol{u"checklist", 0xe6b1},                                  // checklist
    Symbol{u"checkmark.shield", 0xe8e8},                           // verified_user
    Symbol{u"circle.lefthalf.filled", 0xeb37},                     // contrast
    Symbol{u"clock.arrow.circlepath", 0xe889},                     // history
    Symbol{u"command", 0xeae7},                                    // keyboard_command_key
    Symbol{u"cpu", 0xe322},                                        // memory
    Symbol{u"cross.case", 0xf109},                                 // medical_services
    Symbol{u"doc.badge.plus", 0xe89c},                             // note_add
    Symbol{u"doc.richtext", 0xef42},                               // article
    Symbol{u"doc.text", 0xe873},                                   // description
    Symbol{u"doc.text.magnifyingglass", 0xe880},                   // find_in_page
    Symbol{u"dollarsign.circle", 0xf041},                          // paid
    Symbol{u"envelope", 0xe158},                                   // mail
    Symbol{u"folder.badge.plus", 0xe2cc},                          // create_new_folder
    Symbol{u"globe", 0xe80b},                                      // public
    Symbol{u"hammer", 0xe869},                                     // build
    Symbol{u"hand.raised", 0xe925},                                // pan_tool
    Symbol{u"hand.raised.fill", 0xe925},                           // pan_tool
    Symbol{u"hare", 0xea0b},                                       // bolt
    Symbol{u"info.circle", 0xe88e},                                // info
    Symbol{u"keyboard", 0xe312},                                   // keyboard
    Symbol{u"ladybug", 0xe868},                                    // bug_report
    Symbol{u"list.bullet", 0xe241},                                // format_list_bulleted
    Symbol{u"list.bullet.clipboard", 0xe85d},                      // assignment
    Symbol{u"list.number", 0xe242},                                // format_list_numbered
    Symbol{u"lock.shield", 0xe32a},                                // security
    Symbol{u"lock.square", 0xe897},                                // lock
    Symbol{u"magnifyingglass", 0xe8b6},                            // search
    Symbol{u"newspaper", 0xeb81},                                  // newspaper
    Symbol{u"number", 0xe9ef},                                     // tag
    Symbol{u"number.circle", 0xf045},                              // pin
    Symbol{u"paintpalette", 0xe40a},                               // palette
    Symbol{u"pencil", 0xe3c9},                                     // edit
    Symbol{u"person.2", 0xe7fb},                                   // people
    Symbol{u"person.3", 0xf233},                                   // groups
    Symbol{u"person.crop.circle", 0xe853},                         // account_circle
    Symbol{u"person.crop.circle.badge.checkmark", 0xe174},         // how_to_reg
    Symbol{u"plus.bubble", 0xe266},                                // add_comment
    Symbol{u"plus.forwardslash.minus", 0xe3ca},                    // exposure
    Symbol{u"puzzlepiece.extension", 0xe87b},                      // extension
    Symbol{u"questionmark.circle", 0xe887},                        // help
    Symbol{u"rectangle.bottomthird.inset.filled", 0xe06c},         // call_to_action
    Symbol{u"rectangle.on.rectangle", 0xe883},                     // flip_to_front
    Symbol{u"rectangle.portrait.and.arrow.right", 0xe9ba},         // logout
    Symbol{u"server.rack", 0xe875},                                // dns
    Symbol{u"stethoscope", 0xeaa2},                                // monitor_heart
    Symbol{u"text.bubble", 0xe0b7},                                // chat
    Symbol{u"textformat", 0xe262},                                 // text_fields
    Symbol{u"wand.and.stars", 0xe664},                             // auto_fix_normal
    Symbol{u"xmark.circle", 0xe888},                               // highlight_off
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

namespace {

// A font file's big-endian number at `at`, or 0 past its end.
template <typename T>
T numberAt(const QByteArray &font, qsizetype at)
{
    return at + qsizetype(sizeof(T)) <= font.size() ? qFromBigEndian<T>(font.constData() + at) : T(0);
}

// The font's family, "Material Icons", is also that of the copies a desktop may have installed,
// and Qt draws with one of those rather than ours: another version, with other icons, and a
// compressed one unpacked again at every start. Ours goes by a family of its own, as long as the
// old one, so the names table keeps its layout.
QByteArray withOwnFamily(QByteArray font)
{
    QStringEncoder utf16(QStringEncoder::Utf16BE, QStringEncoder::Flag::Stateless);
    const QByteArray oldName = utf16(u"Material Icons");
    const QByteArray newName = utf16(u"Vantry Symbols");
    // The table directory: the number of tables at 4, then 16 bytes a table from 12 (tag,
    // checksum, offset, length).
    const quint16 tables = numberAt<quint16>(font, 4);
    for (quint16 i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        if (font.mid(record, 4) != "name")
            continue;
        const qsizetype offset = numberAt<quint32>(font, record + 8);
        const qsizetype length = numberAt<quint32>(font, record + 12);
        if (offset + length > font.size())
            break;
        QByteArray names = font.mid(offset, length);
        names.replace(oldName, newName);
        names.replace("Material Icons", "Vantry Symbols");
        font.replace(offset, length, names);
    }
    return font;
}

} // namespace

QString fontFamily()
{
    static const QString family = [] {
        QFile file(u":/vantry/fonts/MaterialIcons-Regular.ttf"_s);
        const int id = file.open(QIODevice::ReadOnly)
                           ? QFontDatabase::addApplicationFontFromData(withOwnFamily(file.readAll()))
                           : -1;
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
