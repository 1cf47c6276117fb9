#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace testsupport {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object, and
// restores the previous values afterwards. QStandardPaths runs in test mode throughout.
class TempHome final
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    [[nodiscard]] QString path() const { return m_dir.path(); }
    // A path below the temporary home.
    [[nodiscard]] QString file(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Made by the test main before the application object exists, and kept until after it is gone:
// test mode, names, and a temporary home for the whole process so that no test writes into the
// real one. The home is removed when this goes.
class ProcessHome final
{
public:
    ProcessHome();
    ~ProcessHome();
    ProcessHome(const ProcessHome &) = delete;
    ProcessHome &operator=(const ProcessHome &) = delete;

    // Runs the rest of the process in a child and returns only there. This process waits for the
    // child, removes the temporary folders even when the child crashed or was killed, and ends as
    // the child did (its exit code, or the same signal).
    void runTestsInChild();

private:
    QTemporaryDir m_dir;
    // Temporary files of one process only, so a test can look at what it left behind without
    // seeing the files of tests running beside it.
    QTemporaryDir m_temp;
};

// The folder the whole process's temporary home lives in.
[[nodiscard]] QString processHome();

// Where view tests save their screenshots.
[[nodiscard]] QString screenshotDir();

// The path of a file or folder of the test data folder (tests/...).
[[nodiscard]] QString testDataPath(const QString &relative);

// A file of the test data folder (tests/...), read whole; empty when missing.
[[nodiscard]] QByteArray testData(const QString &relative);

} // namespace testsupport
