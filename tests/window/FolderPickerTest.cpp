/*
 * Runs FolderPicker::saveMarkdown() against a picker that opens no panel, keeps the request it was
 * given and answers at once. Each row thus checks both directions: what the panel was asked for,
 * and which path reaches the caller's callback.
 */
#include "commands/FolderPicker.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Answers each save panel with the next path given (an empty text for a cancel).
class AnsweringPicker final : public FilePicker
{
public:
    void openFiles(const Request &, bool, Chosen chosen) override { chosen({}); }
    void chooseFolder(const Request &, Chosen chosen) override { chosen({}); }
    void saveFile(const Request &request, Chosen chosen) override
    {
        // Kept before answering, so the request is there for the test whatever the callback does.
        asked = request;
        chosen(answer.isEmpty() ? QStringList() : QStringList{answer});
    }

    QString answer;
    Request asked;
};
} // namespace

TEST(FolderPicker, SavesMarkdownWhereTheUserChose)
{
    struct Row {
        const char *name;
        QString answer;
        std::optional<QString> expected;
    };
    // Only a name without an extension is changed: "chat" becomes "chat.md", while "chat.txt"
    // stays as typed.
    const Row rows[] = {
        {"cancelled", QString(), std::nullopt},
        {"a Markdown name", u"/home/ada/notes/chat.md"_s, u"/home/ada/notes/chat.md"_s},
        {"a name without extension gets one", u"/home/ada/notes/chat"_s, u"/home/ada/notes/chat.md"_s},
        {"another extension is the user's choice", u"/home/ada/notes/chat.txt"_s, u"/home/ada/notes/chat.txt"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AnsweringPicker picker;
        picker.answer = row.answer;
        // The outer optional tells whether the callback ran, the inner one whether it brought a
        // path; a cancel must give a set outer and an empty inner one.
        std::optional<std::optional<QString>> got;
        FolderPicker::saveMarkdown(u"Fix the upload test.md"_s, u"/home/ada/notes"_s,
                                   [&got](const std::optional<QString> &path) { got = path; }, picker);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, row.expected);
        EXPECT_EQ(picker.asked.suggestedName, u"Fix the upload test.md"_s);
        EXPECT_EQ(picker.asked.folder, u"/home/ada/notes"_s);
        EXPECT_EQ(picker.asked.nameFilters, QStringList{u"Markdown (*.md)"_s});
    }

    // No start folder: the panel picks its own.
    AnsweringPicker picker;
    FolderPicker::saveMarkdown(u"chat.md"_s, std::nullopt, [](const std::optional<QString> &) {}, picker);
    EXPECT_TRUE(picker.asked.folder.isEmpty());
}
