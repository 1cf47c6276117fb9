/*
 * Round-trip tests for the stored conversation, message and task models. Most tests build objects,
 * insert them into the context, save, call reopen() to replace the container, and then fetch the
 * rows again, so the values checked come from the database and not from memory. Raw columns and
 * row counts are read through the fixture's second connection, which sees only what save() has
 * committed. After reopen(), work goes on with newly fetched objects. The picture and video tests
 * also compare two folders: the media folder, and the external folder beside the database that
 * holds the rows' own copies.
 */
#include "store/CloudTask.h"

#include "store/GeneratedImageStore.h"
#include "StoreFixture.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {
class PersistentModelsTest : public StoreFixture
{
protected:
    // Gives null both for no row and for two or more, so a stray extra conversation fails a test
    // just as a lost one does.
    std::shared_ptr<StoredConversation> onlyConversation()
    {
        const auto rows = context().fetch<StoredConversation>();
        return rows.size() == 1 ? rows.constFirst() : nullptr;
    }

    // First column of the first row. The fallback is a non-null text, so an isNull() check cannot
    // pass merely because the query failed or matched nothing.
    QVariant column(const QString &sql)
    {
        QSqlQuery query(other());
        query.exec(sql);
        return query.next() ? query.value(0) : QVariant(u"no row"_s);
    }

    // Replaces any earlier content, since WriteOnly truncates. ASSERT_TRUE needs a function
    // returning void, and a failure leaves only this helper, not the calling test. The bytes are
    // flushed when `file` is destroyed on return.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing file reads as empty bytes, so comparing the result with non-empty bytes also
    // proves that the file exists.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
} // namespace

TEST_F(PersistentModelsTest, NewConversationHasAnEmptyMessageListAndNoKindOrSyncColumns)
{
    const auto conversation = insertConversation();
    EXPECT_EQ(conversation->title(), u"Chat"_s);
    EXPECT_TRUE(conversation->messages().isEmpty());
    context().save();
    reopen();
    const auto stored = onlyConversation();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->messages().isEmpty());
    // Columns that were never set must come back as none, not as an empty text or a default date.
    EXPECT_EQ(stored->kindRaw(), std::nullopt);
    EXPECT_EQ(stored->syncAccount(), std::nullopt);
    EXPECT_EQ(stored->syncID(), std::nullopt);
    EXPECT_EQ(stored->syncSource(), std::nullopt);
    EXPECT_EQ(stored->syncedAt(), std::nullopt);
    // insertConversation() sets "Chat" itself, so the model's own default title shows only on an
    // object made directly.
    EXPECT_EQ(StoredConversation().title(), u"New Chat"_s);
}

TEST_F(PersistentModelsTest, DeletingAConversationDeletesItsMessagesAndNotTheOtherWayRound)
{
    const auto keep = insertConversation(u"keep"_s);
    const auto first = insertMessage(keep, u"one"_s, 0);
    insertMessage(keep, u"two"_s, 1);
    const auto gone = insertConversation(u"gone"_s);
    insertMessage(gone, u"three"_s, 0);
    insertMessage(gone, u"four"_s, 1);
    context().save();
    ASSERT_EQ(count(u"stored_message"_s), 4);

    context().deleteObject(first);
    context().save();
    EXPECT_EQ(count(u"stored_conversation"_s), 2);
    EXPECT_EQ(count(u"stored_message"_s), 3);
    // `keep` was not fetched again: its list in memory must drop the deleted message by itself.
    ASSERT_EQ(keep->messages().size(), 1);
    EXPECT_EQ(keep->messages().constFirst()->content(), u"two"_s);

    context().deleteObject(gone);
    // Three messages remain on disk here, two of them in `gone`. Getting one back means the delete
    // has reached the messages within the context, before save().
    EXPECT_TRUE(context().fetch<StoredMessage>().size() == 1); // the pending delete already counts
    context().save();
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_EQ(count(u"stored_message"_s), 1);

    // The database cascades on its own too, for rows no context has loaded.
    reopen();
    // SQLite enforces foreign keys per connection and only when asked. The side connection turns
    // them on, and without that this delete would leave the last message behind.
    sql(u"DELETE FROM stored_conversation"_s);
    EXPECT_EQ(count(u"stored_message"_s), 0);
}

TEST_F(PersistentModelsTest, PairedViewsNeedBothColumns)
{
    auto conversation = insertConversation();
    const QUuid through = QUuid::createUuid();
    struct Row {
        const char *name;
        std::optional<QString> request, planText, summaryText;
        std::optional<QUuid> summaryThrough;
        bool plan, summary;
    };
    // A pair reads as present only when both of its columns are set. In "first only" the request
    // "r" has no plan text, so pendingPlan() is none. In the last case QString() inside an
    // optional is still a value, so an empty text must survive the database as something other
    // than none.
    const Row rows[] = {
        {"both present", u"r"_s, u"p"_s, u"s"_s, through, true, true},
        {"first only", u"r"_s, std::nullopt, u"s"_s, std::nullopt, false, false},
        {"second only", std::nullopt, u"p"_s, std::nullopt, through, false, false},
        {"empty texts count", QString(), QString(), QString(), through, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All four columns are written on every pass, so nothing from the previous case can
        // complete a pair.
        conversation->setPendingPlanRequest(row.request);
        conversation->setPendingPlanText(row.planText);
        conversation->setContextSummaryText(row.summaryText);
        conversation->setContextSummaryThrough(row.summaryThrough);
        context().save();
        reopen();
        const auto stored = onlyConversation();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->pendingPlan().has_value(), row.plan);
        EXPECT_EQ(stored->contextSummary().has_value(), row.summary);
        if (row.plan) {
            // Dereferencing is valid because `plan` is true only in the cases that give both
            // texts.
            EXPECT_EQ(stored->pendingPlan(), (PendingPlan{*row.request, *row.planText}));
        }
        // Writing none clears both columns.
        stored->setPendingPlan(std::nullopt);
        stored->setContextSummary(std::nullopt);
        EXPECT_EQ(stored->pendingPlanRequest(), std::nullopt);
        EXPECT_EQ(stored->pendingPlanText(), std::nullopt);
        EXPECT_EQ(stored->contextSummaryText(), std::nullopt);
        EXPECT_EQ(stored->contextSummaryThrough(), std::nullopt);
        stored->setContextSummary(ContextSummary{u"sum"_s, through});
        EXPECT_EQ(stored->contextSummary(), (ContextSummary{u"sum"_s, through}));
        // The next pass has to write through an object of the container now open, not the one
        // reopen() replaced. The summary set just above is not saved; the setters at the top of
        // the loop overwrite it first.
        conversation = stored;
    }
}

TEST_F(PersistentModelsTest, MessageRowsStoreOnlyWhatTheMessageHas)
{
    const auto conversation = insertConversation();
    ChatMessage plain(MessageRole::User, u"plain"_s);
    ChatMessage rich(MessageRole::Assistant, u"rich"_s);
    rich.respondingModel = AIModel::ClaudeHaiku55;
    rich.attachments = {u"a.jpg"_s, u"b.jpg"_s};
    rich.isLocal = true;
    // The positions fix the order read back below: messages[0] is the plain one, messages[1] the
    // rich one.
    for (const auto &[message, position] : {std::pair{plain, 0}, std::pair{rich, 1}}) {
        auto row = std::make_shared<StoredMessage>(message, position);
        context().insert(row);
        row->setConversation(conversation);
    }
    context().save();

    const QString where = u" FROM stored_message WHERE content = 'plain'"_s;
    // An empty attachment list is stored as NULL rather than "[]", and a message that is not local
    // as NULL rather than 0.
    EXPECT_TRUE(column(u"SELECT attachments_json"_s + where).isNull());
    EXPECT_TRUE(column(u"SELECT is_local_note"_s + where).isNull());
    EXPECT_EQ(column(u"SELECT attachments_json FROM stored_message WHERE content = 'rich'"_s).toString(),
              uR"(["a.jpg","b.jpg"])"_s);

    reopen();
    const auto messages = onlyConversation()->orderedMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->isLocalNote(), std::nullopt);
    // The NULL columns must turn back into the defaults of ChatMessage, or the snapshot would
    // differ from the message that went in.
    EXPECT_EQ(messages[0]->snapshot(), plain);
    EXPECT_EQ(messages[1]->snapshot(), rich);

    // Role texts other than "user" read as assistant; unreadable JSON reads as no attachments.
    struct Row {
        const char *name;
        QString role;
        QString attachments;
        MessageRole expectedRole;
        QStringList expectedAttachments;
    };
    // The role match is case-sensitive, so "User" is not a user. The attachment texts fail in
    // three ways: not JSON at all, valid JSON that is an object, and a list whose items are not
    // strings.
    const Row rows[] = {
        {"assistant", u"assistant"_s, u"[\"x\"]"_s, MessageRole::Assistant, {u"x"_s}},
        {"system", u"system"_s, u"not json"_s, MessageRole::Assistant, {}},
        {"User", u"User"_s, u"{\"a\":1}"_s, MessageRole::Assistant, {}},
        {"numbers in the list", u"user"_s, u"[1,2]"_s, MessageRole::User, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The same row is reused without saving; snapshot() must work from the raw values as they
        // stand at the call.
        messages[0]->setRoleRaw(row.role);
        messages[0]->setAttachmentsJSON(row.attachments);
        const ChatMessage back = messages[0]->snapshot();
        EXPECT_EQ(back.role, row.expectedRole);
        EXPECT_EQ(back.attachments, row.expectedAttachments);
    }
}

TEST_F(PersistentModelsTest, EqualPositionsComeInCreationOrderThenInTheOrderMade)
{
    const auto conversation = insertConversation();
    // Inserted before `earlier` although its creation time will be later, so insertion order alone
    // would give the wrong result.
    const auto later = insertMessage(conversation, u"later"_s, 1);
    const auto earlier = insertMessage(conversation, u"earlier"_s, 1);
    const auto sameTimeFirst = insertMessage(conversation, u"same time, made first"_s, 2);
    const auto sameTimeSecond = insertMessage(conversation, u"same time, made second"_s, 2);
    const auto start = insertMessage(conversation, u"start"_s, 0);
    // One value is shared by three messages, so their times are exactly equal and the last two
    // differ only in the order they were made.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    later->setCreatedAt(now.addSecs(5));
    earlier->setCreatedAt(now);
    sameTimeFirst->setCreatedAt(now);
    sameTimeSecond->setCreatedAt(now);

    // Position counts first: "later" (position 1, now + 5 s) stays ahead of "same time, made
    // first" (position 2, now). Time decides only within position 1, and the order made only
    // within position 2.
    const QStringList expected{u"start"_s, u"earlier"_s, u"later"_s, u"same time, made first"_s, u"same time, made second"_s};
    const auto contents = [](const QList<std::shared_ptr<StoredMessage>> &messages) {
        QStringList list;
        for (const auto &message : messages)
            list.append(message->content());
        return list;
    };
    EXPECT_EQ(contents(conversation->orderedMessages()), expected);
    context().save();
    reopen();
    // The order made must also survive the reload, although position and time cannot tell the last
    // two apart.
    EXPECT_EQ(contents(onlyConversation()->orderedMessages()), expected);
}

TEST_F(PersistentModelsTest, PicturesAreCopiedIntoTheRowAndRestoredWhenMissing)
{
    const QString media = *GeneratedImageStore::folder();
    // The files must exist before the StoredMessage is made, because its constructor reads the
    // picture in; the check on imageData() comes before any insert or save.
    writeFile(media + u"/pic.png"_s, "picture bytes");
    writeFile(media + u"/clip.mp4"_s, "video bytes");
    ChatMessage message(MessageRole::Assistant, u"made"_s);
    message.imageFilename = u"pic.png"_s;
    message.videoFilename = u"clip.mp4"_s;
    auto row = std::make_shared<StoredMessage>(message, 0);
    EXPECT_EQ(row->imageData(), QByteArray("picture bytes"));
    context().insert(row);
    row->setConversation(insertConversation());
    context().save();

    // The bytes live in a file beside the database, not in the row.
    const QString imageRef = column(u"SELECT image_data FROM stored_message"_s).toString();
    // The column holds a file name relative to externalFolder().
    EXPECT_EQ(readFile(container->externalFolder() + u'/' + imageRef), QByteArray("picture bytes"));

    // The picture goes missing; the video stays, with other bytes than the row's copy.
    QFile::remove(media + u"/pic.png"_s);
    writeFile(media + u"/clip.mp4"_s, "edited video");
    reopen();
    const auto stored = onlyConversation()->orderedMessages().constFirst();
    // This is more than a comparison: snapshot() is expected to write the missing picture back, so
    // it has to run before the file is read. A file that is still there must keep its current
    // bytes.
    EXPECT_EQ(stored->snapshot(), message);
    EXPECT_EQ(readFile(media + u"/pic.png"_s), QByteArray("picture bytes"));
    EXPECT_EQ(readFile(media + u"/clip.mp4"_s), QByteArray("edited video"));

    // A row whose file could not be read keeps the name and has nothing to restore.
    ChatMessage missing(MessageRole::Assistant, u"lost"_s);
    missing.imageFilename = u"never-there.png"_s;
    // Never inserted into the context, so the save below does not store it.
    auto lost = std::make_shared<StoredMessage>(missing, 1);
    EXPECT_EQ(lost->imageData(), std::nullopt);
    EXPECT_EQ(lost->snapshot().imageFilename, u"never-there.png"_s);
    EXPECT_FALSE(QFile::exists(media + u"/never-there.png"_s));

    // Deleting the row removes its external file.
    context().deleteObject(stored);
    context().save();
    // The name was read while the row still existed, and the same path gave the picture bytes
    // earlier, so its absence now means it was removed.
    EXPECT_FALSE(QFile::exists(container->externalFolder() + u'/' + imageRef));
}

TEST_F(PersistentModelsTest, AVideoIsKeptOnceAndAnOldRowsCopyStillRestoresIt)
{
    const QString media = *GeneratedImageStore::folder();
    writeFile(media + u"/clip.mp4"_s, "video bytes");
    ChatMessage message(MessageRole::Assistant, QString());
    message.videoFilename = u"clip.mp4"_s;
    auto row = std::make_shared<StoredMessage>(message, 0);
    // Unlike a picture, a video is not copied into the row by the constructor, even though its
    // file is there to read.
    EXPECT_EQ(row->videoData(), std::nullopt);
    const auto conversation = insertConversation();
    context().insert(row);
    row->setConversation(conversation);

    // A row stored before videos were kept once still holds its copy.
    ChatMessage older(MessageRole::Assistant, QString());
    older.videoFilename = u"older.mp4"_s;
    auto olderRow = std::make_shared<StoredMessage>(older, 1);
    // Set by hand, since the constructor does not fill it. No older.mp4 is written to the media
    // folder, so this copy is the only source for the restore checked at the end.
    olderRow->setVideoData(QByteArray("older video"));
    context().insert(olderRow);
    olderRow->setConversation(conversation);
    context().save();

    // Only the older row's copy lives beside the database.
    EXPECT_TRUE(column(u"SELECT video_data FROM stored_message WHERE position = 0"_s).isNull());
    // Neither message has a picture, so the single file can only be the older row's video.
    EXPECT_EQ(QDir(container->externalFolder()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(readFile(media + u"/clip.mp4"_s), QByteArray("video bytes"));

    reopen();
    const auto stored = onlyConversation()->orderedMessages();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0)->snapshot(), message);
    EXPECT_EQ(stored.at(1)->snapshot(), older);
    EXPECT_EQ(readFile(media + u"/older.mp4"_s), QByteArray("older video"));
}

TEST_F(PersistentModelsTest, MediaNamesNeverReachOutsideTheMediaFolder)
{
    const QString media = *GeneratedImageStore::folder();
    // The file really exists one level above the media folder, so getting no image data shows that
    // the name was refused, not that the file was absent.
    writeFile(media + u"/../secret.png"_s, "secret");
    ChatMessage message(MessageRole::Assistant, u"x"_s);
    message.imageFilename = u"../secret.png"_s;
    auto row = std::make_shared<StoredMessage>(message, 0);
    EXPECT_EQ(row->imageData(), std::nullopt); // not read in

    // The setters put bytes and an escaping name into the row directly, which tests the writing
    // direction as well as the reading one.
    row->setImageData(QByteArray("overwrite"));
    row->setImageFilename(u"../victim.png"_s);
    (void)row->snapshot(); // not written out
    EXPECT_FALSE(QFile::exists(media + u"/../victim.png"_s));
    EXPECT_EQ(readFile(media + u"/../secret.png"_s), QByteArray("secret"));
}

TEST_F(PersistentModelsTest, MediaFilenamesListPictureVideoThenAttachments)
{
    ChatMessage message(MessageRole::User, u"x"_s);
    message.imageFilename = u"i.png"_s;
    message.videoFilename = u"v.mp4"_s;
    message.attachments = {u"a.jpg"_s, u"b.jpg"_s};
    // QStringList equality includes order, and a message without media must give an empty list,
    // not empty names.
    EXPECT_EQ(StoredMessage(message, 0).mediaFilenames(), (QStringList{u"i.png"_s, u"v.mp4"_s, u"a.jpg"_s, u"b.jpg"_s}));
    EXPECT_TRUE(StoredMessage(ChatMessage(MessageRole::User, u"y"_s), 0).mediaFilenames().isEmpty());
}

TEST_F(PersistentModelsTest, NewBackgroundTaskStartsPending)
{
    // Taken before the task is made and moved back by 1 ms, so a creation time up to a millisecond
    // below the clock reading still passes. The upper bound is read after the fetch.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // No conversation in the store has this id, so the save also shows that a task can be stored
    // without one.
    const QUuid chat = QUuid::createUuid();
    auto task = std::make_shared<CloudTask>(u"Summarise"_s, u"openai/gpt-oss-20b"_s, chat, u"this-device"_s);
    context().insert(task);
    context().save();
    reopen();
    const auto tasks = context().fetch<CloudTask>();
    ASSERT_EQ(tasks.size(), 1);
    const auto &stored = tasks.constFirst();
    EXPECT_EQ(stored->statusRaw(), u"pending"_s);
    EXPECT_GE(stored->createdAt(), before);
    EXPECT_LE(stored->createdAt(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(stored->completedAt(), std::nullopt);
    EXPECT_EQ(stored->responseText(), std::nullopt);
    EXPECT_EQ(stored->errorText(), std::nullopt);
    EXPECT_EQ(stored->conversationID(), chat);
    EXPECT_EQ(stored->deviceID(), u"this-device"_s);
    EXPECT_EQ(stored->prompt(), u"Summarise"_s);
}
