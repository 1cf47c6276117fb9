// A Code-mode exchange with a photo through the real model client and the fake server, then the
// branch, export and search commands on it.
#include "ServerChatFixture.h"

#include "store/GeneratedImageStore.h"
#include "support/ScriptedFilePicker.h"

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

class FileExportEndToEndTest : public ServerChatFixture
{
protected:
    // Unlike ChatFixture::type, this skips syncTypedCommand, so sendMessage itself has to
    // recognise a slash command in the input text.
    static void send(ChatViewModel &chat, const QString &typed)
    {
        chat.setInputText(typed);
        chat.sendMessage();
    }

    testsupport::ScriptedPanels panels;
};

TEST_F(FileExportEndToEndTest, AnExchangeWithAPhotoIsBranchedExportedAndSearched)
{
    server.on("POST", u"/proxy/chat/completions"_s, ScriptedReply::json(200, completion(u"Use “Sign in” there."_s)));
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder + u"/notes"_s);
    {
        // The inner scope closes the file, so its line is on disk before /search reads the folder.
        QFile source(folder + u"/login.js"_s);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("// TODO: fix the login copy\n");
    }
    workspace.choose(folder);

    // Set before make, because services copies the pointer into the view model's services.
    filePicker = &panels;
    ChatViewModel &chat = make(&serviceClient);
    chat.setMode(AppMode::Code);
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    chat.attachPhotos({photoFile()});
    send(chat, u"Why is the login copy wrong?"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    ASSERT_EQ(chat.messages().size(), 2) << chat.errorMessage().value_or(QString()).toStdString();
    // /branch changes the current conversation, so the source's id and photo name are kept now.
    const QUuid source = *chat.currentConversationID();
    ASSERT_EQ(chat.messages().at(0).attachments.size(), 1);
    const QString sourcePhoto = chat.messages().at(0).attachments.at(0);

    send(chat, u"/branch Fix login copy"_s);
    const QUuid branch = *chat.currentConversationID();
    ASSERT_NE(branch, source);
    // The question and answer are carried over and the branch note is added: 2 + 1 = 3.
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.messages().last().content,
              u"Branched from \u201CWhy is the login copy wrong?\u201D into \u201CFix login copy\u201D. The original is "
              "unchanged; /resume goes back to it."_s);
    // value(0) gives an empty string for an empty list, so a missing photo fails the next check
    // instead of reading out of range.
    const QString copiedPhoto = chat.messages().at(0).attachments.value(0);
    ASSERT_FALSE(copiedPhoto.isEmpty());
    EXPECT_NE(copiedPhoto, sourcePhoto);

    // Deleting the source must take its own picture along and leave the branch's. A branch that
    // shared the file name would lose its photo here.
    chat.deleteConversation(source);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !GeneratedImageStore::read(sourcePhoto); }));
    EXPECT_FALSE(otherStore().conversation(source).has_value());
    EXPECT_TRUE(GeneratedImageStore::read(copiedPhoto).has_value());
    EXPECT_EQ(otherStore().conversation(branch)->messages.at(0).attachments, QStringList{copiedPhoto});

    // The relative path is resolved in the chosen folder, where notes was made beforehand. As the
    // command names the file, no panel is asked.
    send(chat, u"/export notes/chat.md"_s);
    QFile written(folder + u"/notes/chat.md"_s);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString transcript = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(transcript.startsWith(u"# Fix login copy\n\n"_s)) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(u"## Vantry (anthropic/claude-sonnet-5)\n\nUse “Sign in” there.\n\n"_s))
        << transcript.toStdString();
    EXPECT_FALSE(transcript.contains(u"Branched from"_s));
    EXPECT_TRUE(chat.messages().last().content.startsWith(u"Saved to "_s));
    EXPECT_TRUE(panels.asked.isEmpty());

    // Counted before the search, to show that /search is answered without a request to the server.
    const qsizetype requests = server.requestCount();
    const qsizetype before = chat.messages().size();
    send(chat, u"/search TODO"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return chat.messages().size() == before + 2; }));
    EXPECT_EQ(chat.messages().last().content,
              u"**\u201CTODO\u201D** \u00B7 1 match\n\n```text\nlogin.js:1: // TODO: fix the login copy\n```"_s);
    EXPECT_EQ(server.requestCount(), requests);
}

} // namespace
