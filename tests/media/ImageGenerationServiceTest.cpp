/*
 * Runs the image service against an in-process HTTP server and checks both what it sends and what
 * it makes of each reply. A test scripts one answer for the chat completions path, starts the
 * service on a route holding its own key, and waits for the outcome, which is a picture with an
 * optional caption or a thrown error. Two tables of replies cover pictures found in various places
 * and the error texts shown to the user. The cancellation and bad-address tests call the service
 * directly, since they need a token or a base the shared helper does not take.
 */
#include "media/ImageGenerationService.h"

#include "MediaTestRoute.h"
#include "support/Await.h"
#include "support/FakeServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::ScriptedReply;

namespace {

// The length is given because it must match the literal: 8 signature bytes plus the 12 letters of
// "fake-picture" make 20. A change to the text needs a new count.
const QByteArray pngBytes = QByteArray("\x89PNG\r\n\x1a\nfake-picture", 20);
// Built from pngBytes during static initialisation, so it has to stay below it in this file.
const QString pngURL = u"data:image/png;base64,"_s + QString::fromLatin1(pngBytes.toBase64());

// Wraps one message as the sole entry of `choices`, so that a table row spells out just the
// message that differs.
QByteArray choiceReply(const QJsonObject &message)
{
    return QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}})
        .toJson(QJsonDocument::Compact);
}

QJsonArray images(const QString &url)
{
    return QJsonArray{QJsonObject{{u"image_url"_s, QJsonObject{{u"url"_s, url}}}}};
}

class ImageGenerationServiceTest : public ::testing::Test
{
protected:
    // The base given to the service ends in /api/v1 and the service adds /chat/completions, which
    // together form the path scripted here. The table tests call this once per row, so each call
    // replaces the answer of the row before.
    testsupport::Awaited<GeneratedPicture> generate(ScriptedReply reply)
    {
        server.on("POST", u"/api/v1/chat/completions"_s, std::move(reply));
        return testsupport::awaitTask(ImageGenerationService::generate(
            u"a red fox"_s, ImageModel::NanoBanana2, {},
            testsupport::mediaAccessTo(network, server.baseUrl().toString() + u"/api/v1"_s)));
    }

    QNetworkAccessManager network;
    testsupport::FakeServer server;
};

TEST_F(ImageGenerationServiceTest, SendsOneImageRequestSignedForTheRoute)
{
    const auto result = generate(ScriptedReply::json(200, choiceReply({{u"images"_s, images(pngURL)}})));
    ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
    ASSERT_EQ(server.requestCount(), 1);
    const auto &request = server.requests().first();
    // This is the key that ownKeyRoute puts into the route, so the header shows the route's token
    // reaching the request.
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-or-own");
    EXPECT_EQ(request.header("X-Title"), "Vantry");
    // Compares the whole body, so an additional field fails the test as surely as a missing one.
    EXPECT_EQ(request.json().object(),
              (QJsonObject{{u"model"_s, u"google/gemini-3.1-flash-image"_s},
                           {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"a red fox"_s}}}},
                           {u"modalities"_s, QJsonArray{u"image"_s, u"text"_s}}}));
}

// An absent caption and an empty one are different results here: a reply without content gives
// std::nullopt, while content of three blanks is trimmed to an empty string.
struct PictureRow {
    const char *name;
    QJsonObject message;
    QByteArray image;
    std::optional<QString> caption;
};

TEST_F(ImageGenerationServiceTest, TakesThePictureAndCaptionFromTheReply)
{
    // The insert acts on the base64 text before the prefix is joined on, so the line break falls
    // after its eighth character and the header stays whole. The picture must still decode to the
    // same bytes.
    const QString broken = u"data:image/png;base64,"_s + QString::fromLatin1(pngBytes.toBase64()).insert(8, u'\n');
    // The order of sources matters. A decodable entry in `images` is used and the content becomes
    // the caption; without one, a data URL inside the content supplies the picture and the
    // surrounding text is not kept as a caption. A data URL with nothing after its comma still
    // counts as a picture, of zero bytes.
    const PictureRow rows[] = {
        {"image with padded caption", {{u"images"_s, images(pngURL)}, {u"content"_s, u"  Here is your fox.\n"_s}},
         pngBytes, u"Here is your fox."_s},
        {"no content, no caption", {{u"images"_s, images(pngURL)}}, pngBytes, std::nullopt},
        {"blank content, empty caption", {{u"images"_s, images(pngURL)}, {u"content"_s, u"   "_s}}, pngBytes, u""_s},
        {"markdown picture in content", {{u"content"_s, u"Look: ![fox]("_s + pngURL + u") nice"_s}}, pngBytes,
         std::nullopt},
        {"undecodable image, picture in content",
         {{u"images"_s, images(u"not-a-data-url"_s)}, {u"content"_s, u"<img src=\""_s + pngURL + u"\">"_s}}, pngBytes,
         std::nullopt},
        {"nothing after the comma", {{u"images"_s, images(u"data:image/png;base64,"_s)}}, QByteArray(), std::nullopt},
        {"base64 broken by line breaks", {{u"images"_s, images(broken)}}, pngBytes, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = generate(ScriptedReply::json(200, choiceReply(row.message)));
        ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
        EXPECT_EQ(result.value->image, row.image);
        EXPECT_EQ(result.value->caption, row.caption);
    }
}

// `text` is compared in full with the error's text, and it may be empty.
struct FailureRow {
    const char *name;
    ScriptedReply reply;
    QString text;
};

TEST_F(ImageGenerationServiceTest, FailuresReadAsTheUserSeesThem)
{
    // Gives the error body shape that most failure rows share; the row with `error` as plain text
    // builds its own.
    const auto errorBody = [](const QJsonObject &error) {
        return QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Compact);
    };
    // For HTTP errors a non-empty `raw` string wins over `message`: "Provider busy" beats "Slow
    // down.", but an empty or object `raw` falls back to "Slow down.". The fallback naming the
    // status is for bodies without a usable error object. A message that is present but empty is
    // kept, so the 502 row expects empty text.
    const FailureRow rows[] = {
        {"https picture is not fetched",
         ScriptedReply::json(200, choiceReply({{u"images"_s, images(u"https://cdn.example/fox.png"_s)},
                                               {u"content"_s, u"Made it."_s}})),
         u"No image came back: Made it."_s},
        {"no choices", ScriptedReply::json(200, QJsonObject{{u"choices"_s, QJsonArray()}}),
         u"The model replied without an image."_s},
        {"content as parts fails the reply",
         ScriptedReply::json(200, choiceReply({{u"images"_s, images(pngURL)},
                                               {u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s}}}}})),
         u"The model replied without an image."_s},
        {"429 message only", ScriptedReply::json(429, errorBody({{u"message"_s, u"Slow down."_s}})), u"Slow down."_s},
        {"429 raw wins",
         ScriptedReply::json(429, errorBody({{u"message"_s, u"Slow down."_s},
                                             {u"metadata"_s, QJsonObject{{u"raw"_s, u"Provider busy"_s}}}})),
         u"Provider busy"_s},
        {"429 empty raw",
         ScriptedReply::json(429, errorBody({{u"message"_s, u"Slow down."_s},
                                             {u"metadata"_s, QJsonObject{{u"raw"_s, u""_s}}}})),
         u"Slow down."_s},
        {"429 raw as object",
         ScriptedReply::json(429, errorBody({{u"message"_s, u"Slow down."_s},
                                             {u"metadata"_s, QJsonObject{{u"raw"_s, QJsonObject{}}}}})),
         u"Slow down."_s},
        {"500 not JSON", ScriptedReply::text(500, "<html>oops</html>"), u"Image generation failed (HTTP 500)."_s},
        {"empty message", ScriptedReply::json(502, errorBody({{u"message"_s, u""_s}})), u""_s},
        {"error as text",
         ScriptedReply::json(400, QJsonDocument(QJsonObject{{u"error"_s, u"bad"_s}}).toJson()),
         u"Image generation failed (HTTP 400)."_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = generate(row.reply);
        ASSERT_TRUE(result.threw<ImageGenerationError>());
        EXPECT_EQ(result.errorText(), row.text);
    }
}

// The space keeps the base from forming a URL, so the call must end before anything is sent. The
// user reads the same text as for a missing key.
TEST_F(ImageGenerationServiceTest, AnAddressThatFormsNoURLIsNotConfigured)
{
    const auto result = testsupport::awaitTask(ImageGenerationService::generate(
        u"fox"_s, ImageModel::MuseImage, {}, testsupport::mediaAccessTo(network, u"no address"_s)));
    EXPECT_EQ(result.errorText(), u"This build has no OpenRouter key."_s);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ImageGenerationServiceTest, CancellingStopsTheRequest)
{
    // The base in this test has no /api/v1, hence the shorter path. A reply that hangs keeps the
    // request open until the token ends it.
    server.on("POST", u"/chat/completions"_s, ScriptedReply::hang());
    CancellationToken token;
    auto task = ImageGenerationService::generate(u"fox"_s, ImageModel::NanoBananaPro, token,
                                                 testsupport::mediaAccessTo(network, server.baseUrl().toString()));
    // Cancelling before the request has arrived would test an early exit instead of stopping one
    // in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    token.cancel();
    const auto result = testsupport::awaitTask(std::move(task));
    EXPECT_TRUE(result.threw<CancelledError>());
}

TEST(ImageModel, RawValuesAndNames)
{
    EXPECT_EQ(allCases<ImageModel>().size(), 4);
    EXPECT_EQ(fromRaw<ImageModel>(u"openai/gpt-5.4-image-2"), ImageModel::ChatGPTImage2);
    // A raw value outside the enum gives std::nullopt rather than a default model, even when it
    // resembles a known one.
    EXPECT_EQ(fromRaw<ImageModel>(u"google/gemini-3-pro"), std::nullopt);
    EXPECT_EQ(displayName(ImageModel::NanoBananaPro), u"Nano Banana Pro"_s);
}

} // namespace
