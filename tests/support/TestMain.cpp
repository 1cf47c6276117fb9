// The main() of every test executable: the Qt application object its tests need, created after
// the process has been given a temporary home, then every test.
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#if defined(VANTRY_TEST_APP_GUI) || defined(VANTRY_TEST_APP_WEBENGINE)
#include "app/AppSetup.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VantryPlugin)
#endif

#if defined(VANTRY_TEST_APP_WEBENGINE)
// Chromium inside QtWebEngine frees some of its own objects through a base of another size, and
// keeps others until the process ends; that is its code, not ours, so only these checks are off,
// and only in web tests. ASAN_OPTIONS still wins.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
#endif

// OpenSSL keeps per-thread error state and certificate objects of Qt's TLS backend until the
// process ends, and a connection still closing at exit leaves its own; those stacks lie wholly in
// libcrypto. Qt Quick keeps the images QML loads, and the textures made of them, in caches it does
// not empty at exit; finding those needs whole stacks, which Qt's libraries only give to the slow
// unwinder. Qt's FFmpeg media backend keeps the options of each decoder it opens. Only these
// allocations are let go.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libcrypto.so\n"
#if defined(VANTRY_TEST_APP_GUI)
           "leak:QQuickPixmap::load\n"
           "leak:QSGRenderContext::textureForFactory\n"
           "leak:libffmpegmediaplugin.so\n"
#endif
        ;
}

#if defined(VANTRY_TEST_APP_GUI)
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace {
// What a test leaves queued (a cancelled run winding down, a deferred delete) runs when that test
// ends, not inside the next one, and nothing is left suspended when the process exits.
class DrainQueuedWork final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases (done once at build time) needs neither a home nor an application.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainQueuedWork);
    testsupport::ProcessHome processHome;
    processHome.runTestsInChild();
#if defined(VANTRY_TEST_APP_GUI) || defined(VANTRY_TEST_APP_WEBENGINE)
    // Views are tested without a display unless the caller picked a platform (xvfb-run, say).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    // The process-wide defaults keep their file in the process's home, not in the home of the test
    // that first reaches them: that one is gone before the defaults' last write is saved.
    (void)UserDefaults::shared();
    return RUN_ALL_TESTS();
}
