#include "ExecutorFixture.h"
#include "HeldFileEvents.h"

#include "agents/ToolError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

using namespace Qt::StringLiterals;

// A user's save that lands while undo, write_file or edit_code change a file, after their last
// check of it, is kept, and the answer says that the file changed.
namespace {
const QUuid conversation = QUuid::fromString(u"{5b2e0c0e-0000-4000-8000-00000000000c}"_s);

enum class Change { UndoOfACreatedFile, UndoOfAnEditedFile, WriteFile, EditCode };
// An editor's save (a new file renamed over the old one), or a write into the file itself that
// keeps its size and its time, as one within a tick of a coarse clock does: only the bytes differ.
enum class Save { RenamedOver, InPlace };

struct Row {
    const char *name;
    Change change;
    Save save;
};

const Row rows[] = {
    {"UndoOfACreatedFile_RenamedOver", Change::UndoOfACreatedFile, Save::RenamedOver},
    {"UndoOfACreatedFile_InPlace", Change::UndoOfACreatedFile, Save::InPlace},
    {"UndoOfAnEditedFile_RenamedOver", Change::UndoOfAnEditedFile, Save::RenamedOver},
    {"UndoOfAnEditedFile_InPlace", Change::UndoOfAnEditedFile, Save::InPlace},
    {"WriteFile_RenamedOver", Change::WriteFile, Save::RenamedOver},
    {"WriteFile_InPlace", Change::WriteFile, Save::InPlace},
    {"EditCode_RenamedOver", Change::EditCode, Save::RenamedOver},
    {"EditCode_InPlace", Change::EditCode, Save::InPlace},
};

void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// Texts of one length, so that a save in place leaves the file's size as it was.
QByteArray numbered(const char *text, int run)
{
    return text + QByteArray::number(run).rightJustified(3, '0') + '\n';
}

QCoro::Task<bool> approved()
{
    co_return true;
}

// How many runs a list names, and the first few.
std::string summary(const QStringList &runs)
{
    return (QString::number(runs.size()) + u" of 200 runs, first: "_s + runs.mid(0, 3).join(u" | "_s)).toStdString();
}

QString described(const testsupport::Awaited<std::optional<UndoReport>> &undone)
{
    if (!undone.ok() || !undone.value || !*undone.value)
        return u"no undo: "_s + undone.errorText();
    const UndoReport &report = **undone.value;
    QString text = u"restored ["_s + report.restored.join(u", "_s) + u']';
    for (const UndoReport::Skipped &skipped : report.skipped)
        text += u"; skipped "_s + skipped.name + u": "_s + skipped.reason;
    return text;
}

// The moments a save lands at: when the file has been read for the last check, or when the new
// content begins to be written, after that check.
enum class Moment { FileRead, WriteBegins };

// proj/ is the Voduzo folder; the file changed is proj/d/f.txt, and saves are made ready in saves/.
class SaveDuringChangeTest : public ExecutorFixture
{
protected:
    SaveDuringChangeTest()
    {
        chooseProject();
        files.folder(u"proj/d"_s);
        files.folder(u"saves"_s);
    }
    ~SaveDuringChangeTest() override
    {
        m_watcher.reset();
        if (m_inPlace >= 0)
            ::close(m_inPlace);
    }

    // Empty when the watcher runs, else why it cannot.
    QString watch(Moment moment)
    {
        m_moment = moment;
        m_watcher = std::make_unique<HeldFileEvents>(files.path(u"proj/d"_s),
                                                     moment == Moment::FileRead ? FAN_ACCESS_PERM : FAN_OPEN_PERM,
                                                     [this](const QByteArray &path) { return seen(path); });
        return m_watcher->start();
    }

    // The save lands at the next moment watched. The file has been read when its second read is
    // asked for: the one that finds the end after the first took the content.
    void saveAtNextMoment(Save kind, QByteArray text)
    {
        // Opened before the lock: the watcher may hold the open and want the lock to answer it.
        const int inPlace =
            kind == Save::InPlace ? ::open(QFile::encodeName(target()).constData(), O_WRONLY | O_CLOEXEC) : -1;
        EXPECT_TRUE(kind != Save::InPlace || inPlace >= 0);
        const std::scoped_lock lock(m_lock);
        if (m_inPlace >= 0)
            ::close(m_inPlace);
        m_inPlace = inPlace;
        m_save = kind;
        m_text = std::move(text);
        m_reads = 0;
        m_landed = false;
        m_armed = true;
    }

    // Whether the last save armed has landed.
    bool saved()
    {
        const std::scoped_lock lock(m_lock);
        return !m_armed && m_landed;
    }

    QString target() const { return files.path(u"proj/d/f.txt"_s); }

    // Approves every change the tools ask for, doing `action` first; the tools take their last look
    // at the file after that.
    void approveAfter(std::function<void()> action)
    {
        m_whenApproved = std::move(action);
        LocalToolExecutor::setOnConfirmationRequired([this](PendingToolCall, CancellationToken) {
            m_whenApproved();
            return approved();
        });
    }

    QString undoNow()
    {
        return described(testsupport::awaitTask(undo.undoLatest(conversation, files.path(u"proj"_s))));
    }

    // A finished task of the conversation that made proj/d/f.txt hold `task`: it created the file,
    // or changed it from `original`.
    void taskChanged(bool created, const QByteArray &original, const QByteArray &task)
    {
        files.file(u"proj/d/f.txt"_s, task);
        const QUuid checkpoint = undo.begin(conversation, u"task"_s);
        undo.record(checkpoint, target(), created ? QString() : QString::fromUtf8(original), QString::fromUtf8(task),
                    created);
        undo.finish(checkpoint);
    }

private:
    bool seen(const QByteArray &path)
    {
        const std::scoped_lock lock(m_lock);
        if (!m_armed)
            return false;
        if (m_moment == Moment::FileRead && (path != QFile::encodeName(target()) || ++m_reads < 2))
            return false;
        const QByteArray temporary = QFile::encodeName(files.path(u"proj/d/.vantry-write-"_s));
        if (m_moment == Moment::WriteBegins && !path.startsWith(temporary))
            return false;
        m_armed = false;
        m_landed = m_save == Save::InPlace ? saveInPlace() : saveRenamedOver();
        return false;
    }

    bool saveInPlace() const
    {
        struct stat before {};
        if (::fstat(m_inPlace, &before) != 0 || before.st_size != m_text.size())
            return false;
        const timespec times[] = {before.st_atim, before.st_mtim};
        return ::pwrite(m_inPlace, m_text.constData(), size_t(m_text.size()), 0) == m_text.size()
            && ::futimens(m_inPlace, times) == 0;
    }

    bool saveRenamedOver() const
    {
        const QByteArray ready = QFile::encodeName(files.path(u"saves/f.txt"_s));
        const int fd = ::open(ready.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, m_text.constData(), size_t(m_text.size())) == m_text.size();
        ::close(fd);
        return written && ::rename(ready.constData(), QFile::encodeName(target()).constData()) == 0;
    }

    std::function<void()> m_whenApproved;
    std::unique_ptr<HeldFileEvents> m_watcher;
    std::mutex m_lock;
    Moment m_moment = Moment::FileRead;
    Save m_save = Save::RenamedOver;
    QByteArray m_text;
    int m_inPlace = -1;
    int m_reads = 0;
    bool m_armed = false;
    bool m_landed = false;
};

class SaveAsTheFileIsReadTest : public SaveDuringChangeTest, public testing::WithParamInterface<Row>
{
};

TEST_P(SaveAsTheFileIsReadTest, IsKeptAndTheAnswerSaysTheFileChanged)
{
    const Row &row = GetParam();
    if (const QString why = watch(Moment::FileRead); !why.isEmpty())
        GTEST_SKIP() << "files cannot be held while they are read: " << why.toStdString();
    const QString name = u"f.txt"_s;
    QString expected;
    switch (row.change) {
    case Change::UndoOfACreatedFile:
        expected = u"restored []; skipped f.txt: it has changed since, and deleting it would lose those changes"_s;
        break;
    case Change::UndoOfAnEditedFile:
        expected = u"restored []; skipped f.txt: it has changed since, and putting the old copy back would lose "
                   u"those changes"_s;
        break;
    case Change::WriteFile:
    case Change::EditCode:
        expected = u"[error] "_s + ToolError::changedWhileWaiting(name).errorDescription();
        break;
    }
    QStringList lost, answers, leftOver, notSaved;
    for (int i = 0; i < 200; ++i) {
        const QByteArray original = numbered("user's text ", i);
        const QByteArray task = numbered("task's text ", i);
        const QByteArray save = numbered("user's save ", i);
        QString answer;
        if (row.change == Change::UndoOfACreatedFile || row.change == Change::UndoOfAnEditedFile) {
            taskChanged(row.change == Change::UndoOfACreatedFile, original, task);
            saveAtNextMoment(row.save, save);
            answer = undoNow();
        } else {
            files.file(u"proj/d/f.txt"_s, original);
            executor->setRun(std::nullopt, std::nullopt, SandboxMode::Ask);
            approveAfter([&] { saveAtNextMoment(row.save, save); });
            answer = row.change == Change::WriteFile
                ? run(u"write_file"_s, {{u"path"_s, u"d/f.txt"_s}, {u"content"_s, QString::fromUtf8(task)}})
                : run(u"edit_code"_s, {{u"path"_s, u"d/f.txt"_s},
                                       {u"target_text"_s, u"user's text"_s},
                                       {u"replacement_text"_s, u"task's text"_s}});
        }
        const QString tag = QString::number(i) + u": "_s;
        if (!saved())
            notSaved.append(tag + answer);
        if (files.read(u"proj/d/f.txt"_s) != save)
            lost.append(tag + answer);
        if (answer != expected)
            answers.append(tag + answer);
        if (const QStringList entries = files.entries(u"proj/d"_s); entries != QStringList{name})
            leftOver.append(tag + entries.join(u", "_s));
    }
    // Each run raced for real: its save landed while the file was being read.
    EXPECT_TRUE(notSaved.isEmpty()) << summary(notSaved);
    EXPECT_TRUE(lost.isEmpty()) << summary(lost);
    EXPECT_TRUE(answers.isEmpty()) << "expected: " << expected.toStdString() << "\n" << summary(answers);
    EXPECT_TRUE(leftOver.isEmpty()) << summary(leftOver);
}

// A save renamed over the file, or where a new one was to be, after the last check, as the new
// content begins to be written: the file taken aside is found to be another one and gets its name
// back, and a new file never takes the name of one that appeared.
TEST_F(SaveDuringChangeTest, ASaveLandingAsTheWriteBeginsIsKeptAndTheAnswerSaysTheFileChanged)
{
    if (const QString why = watch(Moment::WriteBegins); !why.isEmpty())
        GTEST_SKIP() << "files cannot be held while they are created: " << why.toStdString();
    const QString changed = u"[error] "_s + ToolError::changedWhileWaiting(u"f.txt"_s).errorDescription();
    const struct {
        const char *name;
        bool undoes;
        bool fileThere;
        QString expected;
    } cases[] = {
        {"write_file over a file", false, true, changed},
        {"write_file creating a file", false, false, changed},
        {"undo of an edited file", true, true,
         u"restored []; skipped f.txt: it has changed since, and putting the old copy back would lose those changes"_s},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            const QByteArray save = numbered("user's save ", i);
            QString answer;
            if (row.undoes) {
                taskChanged(false, numbered("user's text ", i), numbered("task's text ", i));
                saveAtNextMoment(Save::RenamedOver, save);
                answer = undoNow();
            } else {
                files.remove(u"proj/d/f.txt"_s);
                if (row.fileThere)
                    files.file(u"proj/d/f.txt"_s, numbered("user's text ", i));
                executor->setRun(std::nullopt, std::nullopt, SandboxMode::Ask);
                approveAfter([&] { saveAtNextMoment(Save::RenamedOver, save); });
                answer = run(u"write_file"_s, {{u"path"_s, u"d/f.txt"_s}, {u"content"_s, u"task's text\n"_s}});
            }
            EXPECT_TRUE(saved());
            EXPECT_EQ(answer.toStdString(), row.expected.toStdString());
            EXPECT_EQ(files.read(u"proj/d/f.txt"_s).toStdString(), save.toStdString());
            EXPECT_EQ(files.entries(u"proj/d"_s).join(u", "_s).toStdString(), "f.txt");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SaveAsTheFileIsReadTest, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });
} // namespace
