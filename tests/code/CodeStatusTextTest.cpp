#include "code/CodeStatusText.h"

#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(CodeStatusText, StatusLineSegments)
{
    const QString home = HomeFolder::real();
    const struct {
        const char *name;
        AIModel model;
        std::optional<QString> folder;
        CodeStatusText::KeySource key;
        SandboxMode sandbox;
        QString expected;
    } cases[] = {
        {"own OpenAI key, no folder, ask", AIModel::GptAstra6, std::nullopt, {KeyProvider::OpenAI, false},
         SandboxMode::Ask, u"ChatGPT 6 Astra \u00B7 no folder \u00B7 your OpenAI key \u00B7 ask"_s},
        {"no key, auto: two segments only", AIModel::GptAstra6, u"/srv/project"_s, {}, SandboxMode::Auto,
         u"ChatGPT 6 Astra \u00B7 /srv/project"_s},
        {"Vor over own keys, read-only, home folder", AIModel::Mix, home + u"/work/app"_s, {std::nullopt, true},
         SandboxMode::ReadOnly, u"Vor \u00B7 ~/work/app \u00B7 your own keys \u00B7 read-only"_s},
        {"Google AI Studio", AIModel::GeminiPro31, home, {KeyProvider::Google, false}, SandboxMode::Auto,
         u"Gemini 3.1 Pro \u00B7 ~ \u00B7 your Google AI Studio key"_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CodeStatusText::statusLine(row.model, row.folder, row.key, row.sandbox), row.expected);
    }
}

TEST(CodeStatusText, TerminalBarLocation)
{
    const QString home = HomeFolder::real();
    const struct {
        const char *name;
        QString workspace;
        std::optional<QString> voduzoFolder;
        bool isVoduzoFolder;
        QString text;
        bool inPlace;
    } cases[] = {
        {"works in the Voduzo folder", home + u"/app"_s, home + u"/app"_s, true, u"\u00B7 working in ~/app"_s, true},
        {"reached through a link: the Voduzo folder is shown", home + u"/link"_s, home + u"/real"_s, true,
         u"\u00B7 working in ~/real"_s, true},
        {"started elsewhere", u"/srv/other"_s, home + u"/app"_s, false, u"\u00B7 started in /srv/other"_s, false},
        {"started elsewhere, no folder chosen", home + u"/x"_s, std::nullopt, false, u"\u00B7 started in ~/x"_s,
         false},
        {"empty workspace counts as in place", u""_s, home + u"/app"_s, false, u"\u00B7 working in ~/app"_s, true},
        {"empty workspace, no folder", u""_s, std::nullopt, false, u"\u00B7 working in "_s, true},
        {"a longer name beside home is not under it", home + u"x/y"_s, std::nullopt, false,
         u"\u00B7 started in "_s + home + u"x/y"_s, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const CodeStatusText::BarLocation location
            = CodeStatusText::barLocation(row.workspace, row.voduzoFolder, row.isVoduzoFolder);
        EXPECT_EQ(location.text, row.text);
        EXPECT_EQ(location.inPlace, row.inPlace);
    }
}
