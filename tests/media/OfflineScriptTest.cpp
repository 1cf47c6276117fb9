// The stand-in's script for offline runs, made as scripts/run makes it: Photo and Video get a
// picture and a clip through the application's own services, and two connectors can be signed in to.
#include "media/ImageGenerationService.h"
#include "media/VideoGenerationService.h"

#include "ConnectorScript.h"
#include "MediaTestRoute.h"
#include "Script.h"
#include "StandinFixture.h"
#include "connectors/ConnectorRegistry.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(OfflineScript, PhotoVideoAndConnectorsAnswerWithoutAServer)
{
    const QTemporaryDir folder;
    QProcess making;
    // The shell script gets the temporary folder as its argument, leaves picture.png and clip.mp4
    // there, and prints the path of the script file it made. The folder must outlive the test
    // body, as both files are read again for comparison.
    making.start(u"bash"_s, {testsupport::testDataPath(u"../tools/standin/offline/make-script.sh"_s), folder.path()});
    ASSERT_TRUE(testsupport::waitUntil([&making] { return making.state() == QProcess::NotRunning; },
                                       std::chrono::seconds(60)));
    ASSERT_EQ(making.exitCode(), 0) << making.readAllStandardError().toStdString();
    // The printed path ends in a line break, which has to be trimmed before the file can be
    // opened. The same bytes then go through two parsers, one for the HTTP rules and one for the
    // connectors.
    const QByteArray script = contents(QString::fromUtf8(making.readAllStandardOutput()).trimmed());
    QString problem;
    const auto rules = parseScript(script, &problem);
    ASSERT_TRUE(rules) << problem.toStdString();
    const auto connectorScript = parseConnectorScript(script, &problem);
    ASSERT_TRUE(connectorScript) << problem.toStdString();

    StandinFixture standin;
    standin.m_server.setScript(*rules);
    standin.m_server.setConnectorScript(*connectorScript);
    const QString token = standin.signInWithGoogle().idToken;
    const QString base = standin.m_server.baseUrl().toString();
    QNetworkAccessManager network;
    // Base and token are captured by value, so each call builds a fresh route from its own copies.
    const MediaAccess access{&network, [base, token](CancellationToken) { return testsupport::standinRoute(base, token); }};

    // Every image model makes the picture.
    for (const ImageModel model :
         {ImageModel::ChatGPTImage2, ImageModel::NanoBanana2, ImageModel::MuseImage, ImageModel::NanoBananaPro}) {
        SCOPED_TRACE(rawValue(model).toStdString());
        const auto made = testsupport::awaitTask(ImageGenerationService::generate(u"a lighthouse"_s, model, {}, access));
        ASSERT_TRUE(made.ok()) << made.errorText().toStdString();
        EXPECT_EQ(made.value->image, contents(folder.filePath(u"picture.png"_s)));
    }

    // A video part is the clip, after the job's polls.
    VideoGenerationService::Options options = VideoGenerationService::Options::shared();
    // Starts from the shared options and replaces just the route and the wait between polls; at 1
    // ms the job's polls take almost no time.
    options.access = access;
    options.pollInterval = std::chrono::milliseconds(1);
    VideoGenerationService videos(options);
    // Eight seconds fit into one part, so nothing is joined and the result can be compared byte
    // for byte with the clip file.
    const auto clip =
        testsupport::awaitTask(videos.generate(u"waves at dusk"_s, VideoModel::Veo31Lite, 8, [](int, int) {}));
    ASSERT_TRUE(clip.ok()) << clip.errorText().toStdString();
    EXPECT_EQ(clip.value->data, contents(folder.filePath(u"clip.mp4"_s)));

    // Two connectors, each with a sign-in page.
    ConnectorRegistry registry{network, base, [base, token] { return testsupport::standinRoute(base, token); }};
    // The list is filled by refresh(), so it has to finish before the connectors are read.
    ASSERT_TRUE(testsupport::awaitTask(registry.refresh()).finished);
    QStringList names;
    for (const Connector &connector : registry.connectors())
        names.append(connector.name);
    // List comparison also fixes the order: Mail comes before Calendar.
    EXPECT_EQ(names, (QStringList{u"Mail"_s, u"Calendar"_s}));
    // Connecting goes by the lower-case id, not by the display name checked above.
    const auto page = testsupport::awaitTask(registry.connect(u"calendar"_s));
    ASSERT_TRUE(page.ok()) << page.errorText().toStdString();
    EXPECT_EQ(page.value->scheme(), u"https"_s);
}
