/*
 * Builds the local tools' errors: each static factory pairs one kind with a finished English text,
 * and the kind lets callers tell cases apart without parsing that text. Paths that may come
 * straight from the model pass through echoedPath(), which escapes and then shortens them, while a
 * path already in shown form is only shortened by cut(). File names, folders and reasons go into
 * the text as given. Nothing here is thrown; the caller throws what a factory returns.
 */
#include "agents/ToolError.h"

#include "core/EscapedNames.h"
#include "core/Text.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype echoedCharacters = 100;
// Only the start of a long text is measured, so that a huge path is not walked whole.
constexpr qsizetype measuredUnits = echoedCharacters * 8;

// Paths a text repeats are cut like tool names: a model may send one of any length. `longer` says
// that the text was cut already.
QString cut(const QString &text, bool longer = false)
{
    // When truncated() leaves the head unchanged, the ellipsis is still owed if text was dropped
    // earlier: here, by taking only 800 units, or by the caller, as `longer` tells. So 900 units
    // that make up fewer than 100 characters still end in an ellipsis.
    const QString ellipsis = u"\u2026"_s;
    const QString head = text.left(measuredUnits);
    const QString shown = text::truncated(head, echoedCharacters, ellipsis);
    return shown == head && (longer || head.size() < text.size()) ? shown + ellipsis : shown;
}

// A path as the model wrote it: escaped as names are shown, then cut.
QString echoedPath(const QString &path)
{
    // Escaping can lengthen the text, so the cut comes after it; `longer` is taken from the
    // unescaped path, the only one that still shows whether units past the first 800 were left
    // out.
    return cut(text::escapedPath(path.left(measuredUnits)), path.size() > measuredUnits);
}
} // namespace

// Not explicit, because the factories return a braced kind and text, which needs the implicit
// conversion.
ToolError::ToolError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

ToolError ToolError::targetNotFound(const QString &target)
{
    return {Kind::TargetNotFound,
            u"Target text not found in file: \""_s + text::graphemePrefix(target, 60) + u"\u2026\""_s};
}

ToolError ToolError::scriptFailed(const QString &standardError)
{
    return {Kind::ScriptFailed, u"AppleScript error: "_s + standardError.trimmed()};
}

ToolError ToolError::outsideWorkspace(const QString &folder)
{
    // confined() passes the main folder here even when extra folders were tried as well, so the
    // text names that one alone.
    return {Kind::OutsideWorkspace, u"That path is outside the Voduzo folder ("_s + folder
                                        + u"). Only files inside it can be read or edited."_s};
}

ToolError ToolError::privateFile(const QString &path)
{
    return {Kind::PrivateFile,
            echoedPath(path)
                + u" holds sign-ins or keys, so it can't be read or changed here. If the user needs "
                  u"something from it, they can paste it themselves."_s};
}

ToolError ToolError::protectedFile(const QString &fileName, const QString &reason)
{
    // The reason stands between two sentences, so it has to be a whole sentence with its own full
    // stop.
    return {Kind::ProtectedFile, u"Changing "_s + fileName
                                     + u" needs the user's approval, and there is nowhere to ask. "_s
                                     + reason + u" Describe the change instead."_s};
}

ToolError ToolError::notText(const QString &fileName)
{
    return {Kind::NotText, fileName + u" is not a UTF-8 text file."_s};
}

ToolError ToolError::notFound(const QString &path)
{
    return {Kind::NotFound, u"Nothing found at "_s + echoedPath(path) + u'.'};
}

ToolError ToolError::editDeclined(const QString &fileName)
{
    return {Kind::EditDeclined, u"The user declined this change to "_s + fileName
                                    + u". Do not retry it; ask what they would like instead."_s};
}

ToolError ToolError::changeTooLong(const QString &fileName)
{
    return {Kind::ChangeTooLong,
            u"This change to "_s + fileName
                + u" is too long to show the user in full for approval. Make it as several smaller "
                  u"edits."_s};
}

ToolError ToolError::changedWhileWaiting(const QString &fileName)
{
    return {Kind::ChangedWhileWaiting,
            fileName
                + u" changed while this change was waiting for approval, so nothing was written. "
                  u"Read it again and redo the edit on what is there now."_s};
}

ToolError ToolError::changedMeanwhile(const QString &fileName)
{
    // Shares its kind with changedWhileWaiting(); only the text tells the two apart.
    return {Kind::ChangedWhileWaiting,
            fileName
                + u" changed meanwhile, so nothing was written. Read it again and redo the edit on what is there now."_s};
}

ToolError ToolError::scriptTimedOut(std::chrono::milliseconds limit)
{
    // Whole seconds as digits alone; a fraction (1.5) to the millisecond, without trailing zeros.
    QString seconds = QString::number(double(limit.count()) / 1000.0, 'f', 3);
    // Three decimals are always there, so the loop stops at the point at the latest and
    // whole-number zeros survive: 10000 ms goes from "10.000" to "10." and then "10", 1500 ms from
    // "1.500" to "1.5".
    while (seconds.endsWith(u'0'))
        seconds.chop(1);
    if (seconds.endsWith(u'.'))
        seconds.chop(1);
    return {Kind::ScriptTimedOut,
            u"The script was still running after "_s + seconds + (seconds == u"1"_s ? u" second"_s : u" seconds"_s)
                + u", so it was stopped. Anything it did before then has already happened."_s};
}

ToolError ToolError::isFolder(const QString &shownPath)
{
    // The path is already in its shown form, so it is cut but not escaped a second time.
    return {Kind::IsFolder,
            cut(shownPath) + u" is a folder, not a file. Give the path of the file to write, inside it."_s};
}

ToolError ToolError::invalidArguments()
{
    // ToolArguments::object() also gives this for a lone surrogate, whereas broken JSON becomes a
    // ToolArgumentsError.
    return {Kind::InvalidArguments, u"Invalid or missing tool arguments."_s};
}

ToolError ToolError::noWorkspace()
{
    return {Kind::NoWorkspace, u"No Voduzo folder is chosen. Ask the user to choose one from the + "
                               u"menu (Voduzo folder\u2026)."_s};
}

ToolError ToolError::readOnly()
{
    return {Kind::ReadOnly, u"The sandbox is read-only (/sandbox), so files cannot be changed. "
                            u"Describe the change instead."_s};
}

ToolError ToolError::editNeedsApproval()
{
    return {Kind::EditNeedsApproval,
            u"File changes need the user's approval (/sandbox ask), and there is nowhere to ask. "
            u"Describe the change instead."_s};
}

ToolError ToolError::gitFolder()
{
    return {Kind::GitFolder, u"Files inside .git cannot be changed. Use git through the user instead."_s};
}

ToolError ToolError::scriptTooLong()
{
    return {Kind::ScriptTooLong,
            u"That script is too long to show the user in full for approval. Split it into shorter "
            u"scripts."_s};
}

ToolError ToolError::tooLargeToChange(const QString &fileName)
{
    // The size is written out in the text, so it must be kept in step by hand with the limit the
    // callers apply.
    return {Kind::TooLargeToChange, fileName + u" is larger than 10 MB, too large to change with these tools. "
                                               u"Leave it as it is or ask the user to change it."_s};
}
