/*
 * Turns the model, folder, key and edit policy handed in into short display texts, keeping no
 * state between calls. Folder paths go through the same home abbreviation in both the status line
 * and the bar.
 */
#include "code/CodeStatusText.h"

#include "code/TranscriptMarkdown.h"

using namespace Qt::StringLiterals;

namespace CodeStatusText {
namespace {
const QString separator = u" \u00B7 "_s;
} // namespace

bool statusLineShown(AppMode mode, bool switchedOn)
{
    return mode == AppMode::Code && switchedOn;
}

QString statusLine(AIModel model, const std::optional<QString> &voduzoFolder, const KeySource &key,
                   SandboxMode sandbox)
{
    QString line = model.displayName() + separator
        + (voduzoFolder ? TranscriptMarkdown::abbreviatingHome(*voduzoFolder) : u"no folder"_s);
    // A named provider wins over the general own-keys wording; with neither, the line says nothing
    // about keys.
    if (key.provider)
        line += separator + u"your "_s + KeyProviders::name(*key.provider) + u" key"_s;
    else if (key.ownKeysCover)
        line += separator + u"your own keys"_s;
    // Auto goes unmentioned, so only "ask" or "read-only" is ever appended, as the last part.
    if (sandbox != SandboxMode::Auto)
        line += separator + rawValue(sandbox);
    return line;
}

BarLocation barLocation(const QString &workspace, const std::optional<QString> &voduzoFolder, bool isVoduzoFolder)
{
    const QString shown = TranscriptMarkdown::abbreviatingHome(workspace);
    // An empty workspace counts as the working folder too.
    if (workspace.isEmpty() || isVoduzoFolder) {
        const QString folder = voduzoFolder ? TranscriptMarkdown::abbreviatingHome(*voduzoFolder) : shown;
        return {u"\u00B7 working in "_s + folder, true};
    }
    return {u"\u00B7 started in "_s + shown, false};
}

} // namespace CodeStatusText
