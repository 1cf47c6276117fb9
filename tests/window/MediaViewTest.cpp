/*
 * Shows a window's message list with photos, pictures and videos, once with the named files
 * missing and once with them on disk. Messages refer to media by file name alone, so a test
 * decides what loads by writing the files first or leaving them out. Each test goes through the
 * dark and the light appearance, rebuilding state and window, then finds items by object name and
 * waits for them, since they appear some time after the window does.
 */
#include "WindowView.h"

#include "store/GeneratedImageStore.h"

#include "support/ScriptedFilePicker.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>

using namespace Qt::StringLiterals;
using testsupport::ScriptedFilePicker;

namespace {

// The message list's media: the user's photos, a reply's picture and video, from the media folder.
class MediaViewTest : public WindowViewFixture
{
protected:
    // Writes a picture or the test clip into the media folder and returns its name.
    static QString stored(const QString &name)
    {
        const QString path = *GeneratedImageStore::folder() + u'/' + name;
        // The suffix decides: a name ending in .mp4 gets the clip's bytes, any other name a
        // painted picture, whose format QImage::save takes from the suffix.
        if (name.endsWith(u".mp4"_s)) {
            QFile clip(path);
            if (clip.open(QIODevice::WriteOnly))
                clip.write(testsupport::testData(u"window/data/clip.mp4"_s));
        } else {
            // A blue ground with an orange band over rows 80 to 119, which leaves 80 rows of blue
            // above and below it.
            QImage picture(320, 200, QImage::Format_RGB32);
            picture.fill(QColor(70, 120, 200));
            for (int x = 0; x < 320; ++x)
                for (int y = 80; y < 120; ++y)
                    picture.setPixelColor(x, y, QColor(240, 180, 40));
            picture.save(path);
        }
        return name;
    }

    // Opens a conversation of these messages in a window of that appearance.
    void showConversation(const QList<ChatMessage> &messages, AppAppearance appearance)
    {
        // The old window goes before the state is made again, so one test can call this once per
        // appearance.
        view.reset();
        makeState();
        Conversation conversation;
        conversation.title = u"Media"_s;
        conversation.messages = messages;
        vm().open(conversation);
        show(appearance);
        // Tall enough for the whole conversation.
        view->resize(1000, 1100);
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->rootObject()->height() == 1100; }));
    }

    // Finds a named item within what a loader has made. Gives null while the loader, its content
    // or the item is not there yet, so it can be polled in waitUntil.
    QObject *inside(const QString &loader, const QString &name) const
    {
        QObject *made = find(loader);
        auto *content = made ? made->property("item").value<QObject *>() : nullptr;
        return content ? content->findChild<QObject *>(name) : nullptr;
    }

    // Holds the path to answer with, so a test sets it before the click that asks for a file.
    ScriptedFilePicker picker;
};

// Either file may be left out with an empty optional; only names are stored, and no file is looked
// for here.
ChatMessage reply(std::optional<QString> image, std::optional<QString> video, const QString &text)
{
    ChatMessage message(MessageRole::Assistant, text);
    message.respondingModel = AIModel::GptOSS120B;
    message.imageFilename = std::move(image);
    message.videoFilename = std::move(video);
    return message;
}

ChatMessage withPhotos(const QStringList &names, const QString &text)
{
    ChatMessage message(MessageRole::User, text);
    message.attachments = names;
    return message;
}

} // namespace

// Names without files: one photo name also leads out of the media folder with "../", and it too
// must leave the photo strip visible.
TEST_F(MediaViewTest, MissingFilesKeepTheirPlaceholders)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showConversation({withPhotos({u"gone.jpg"_s, u"../escape.jpg"_s}, u"Two photos that are gone"_s),
                          reply(u"gone.png"_s, u"gone.mp4"_s, u"Here is what I made."_s)},
                         appearance);
        // Every item looked at below is there before any is looked at.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // The checks below use these items without testing for null, so each must be found
            // first.
            return find(u"messagePhotos"_s) && find(u"removePhotoButton"_s)
                && inside(u"replyImage"_s, u"imagePlaceholder"_s) && inside(u"replyImage"_s, u"saveImageButton"_s)
                && inside(u"replyVideo"_s, u"videoPlaceholder"_s) && inside(u"replyVideo"_s, u"saveVideoButton"_s);
        }));
        EXPECT_TRUE(item(u"messagePhotos"_s)->isVisible());
        EXPECT_TRUE(qobject_cast<QQuickItem *>(inside(u"replyImage"_s, u"imagePlaceholder"_s))->isVisible());
        // The save button is made but hidden, as there is no file to save.
        EXPECT_FALSE(qobject_cast<QQuickItem *>(inside(u"replyImage"_s, u"saveImageButton"_s))->isVisible());
        EXPECT_TRUE(qobject_cast<QQuickItem *>(inside(u"replyVideo"_s, u"videoPlaceholder"_s))->isVisible());
        EXPECT_FALSE(qobject_cast<QQuickItem *>(inside(u"replyVideo"_s, u"saveVideoButton"_s))->isVisible());
        // The user's photos carry no remove buttons.
        EXPECT_EQ(find(u"removePhotoButton"_s)->property("visible").toBool(), false);
        shoot(dark ? u"media-missing-dark"_s : u"media-missing-light"_s);
    }
}

TEST_F(MediaViewTest, LoadedPictureAndVideoSaveWhereTheUserChooses)
{
    // Written once, before the loop, so both appearances load the same three files.
    const QString photo = stored(u"photo.png"_s);
    const QString picture = stored(u"picture.png"_s);
    const QString clip = stored(u"clip.mp4"_s);
    const QString chosen = home.file(u"saved"_s);
    QDir().mkpath(chosen);
    // Both passes choose the same two paths, so the second saves where the first pass's files
    // already are.
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        showConversation({withPhotos({photo}, u"Make this a poster"_s),
                          reply(picture, clip, u"The poster, and a short clip of it."_s)},
                         appearance);
        // The visible save button is the sign that the picture has loaded.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            auto *save = qobject_cast<QQuickItem *>(find(u"saveImageButton"_s));
            return save && save->isVisible();
        }));
        auto *player = qobject_cast<QQuickItem *>(find(u"videoPlayer"_s));
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(player->isVisible());
        // Nothing plays by itself.
        QObject *media = player->findChild<QObject *>(u"videoMediaPlayer"_s);
        ASSERT_NE(media, nullptr);
        // 0 is Qt's stopped state; playing is 1 and paused 2.
        EXPECT_EQ(media->property("playbackState").toInt(), 0);

        picker.answer({chosen + u"/poster.png"_s});
        click(u"saveImageButton"_s);
        picker.answer({chosen + u"/clip.mp4"_s});
        click(u"saveVideoButton"_s);
        // Saving is finished when both labels say so; the files are looked for only after that.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return find(u"saveImageButton"_s)->findChild<QObject *>(u"saveLabel"_s)->property("text") == u"Saved"_s
                && find(u"saveVideoButton"_s)->findChild<QObject *>(u"saveLabel"_s)->property("text") == u"Saved"_s;
        }));
        EXPECT_TRUE(QFile::exists(chosen + u"/poster.png"_s));
        EXPECT_TRUE(QFile::exists(chosen + u"/clip.mp4"_s));
        shoot(dark ? u"media-saved-dark"_s : u"media-saved-light"_s);
    }
}
