/*
 * Pins how ProjectNotes takes a Markdown file out of a model's reply. A block opened with
 * "markdown" or "md" is preferred; without a usable one, the whole trimmed reply counts if it
 * starts with a heading. Otherwise there is no file.
 */
#include "commands/ProjectNotes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ProjectNotes, MarkdownFileIsTakenFromTheReply)
{
    struct Row {
        const char *name;
        QString reply;
        std::optional<QString> file;
    };
    // The block runs to the last fence, not the next one, so inner code blocks survive, at the
    // price of taking in a later block too. The result ends in one line feed. Spaces and tabs may
    // follow the opening word, but a carriage return may not, so that reply has no opening and
    // doesn't start with a heading either.
    const Row rows[] = {
        {"a fenced file", u"Here it is:\n```markdown\n# App\nBuild with make.\n```\nDone."_s,
         u"# App\nBuild with make.\n"_s},
        {"md and capitals count", u"  ```MD\t\n# App\n```"_s, u"# App\n"_s},
        {"text after the word does not count", u"```markdown file\n# App\n```"_s, std::nullopt},
        {"another language does not count", u"```text\nnotes\n```"_s, std::nullopt},
        {"a tilde fence does not count", u"~~~markdown\n# App\n~~~"_s, std::nullopt},
        {"inner blocks stay, up to the last fence", u"```markdown\n# App\n```sh\nmake\n```\n```\ntrailing"_s,
         u"# App\n```sh\nmake\n```"_s + u'\n'},
        {"a later block in another language is taken in", u"```markdown\n# App\n```\nthen\n```json\n{}\n```"_s,
         u"# App\n```\nthen\n```json\n{}"_s + u'\n'},
        {"no fence, a heading", u"\n# App\n\nRun it.\n\n"_s, u"# App\n\nRun it.\n"_s},
        {"no fence, no heading", u"The project builds with make."_s, std::nullopt},
        {"a heading without its blank", u"#App"_s, std::nullopt},
        {"an opening without a later fence, headed", u"# App\n```markdown\nmore"_s, u"# App\n```markdown\nmore\n"_s},
        {"an opening without a later fence, no heading", u"```markdown\n# App"_s, std::nullopt},
        {"an empty block", u"```markdown\n\n   \n```"_s, std::nullopt},
        {"a carriage return stays in its line", u"```markdown\r\n# App\r\n```"_s, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProjectNotes::markdownFile(row.reply), row.file);
    }
}

} // namespace
