/*
 * Checks the records a session keeps, without running any agent. begin() opens a numbered task
 * record and counts a prompt, finish() closes the record by its number, and the setters store
 * counts and sets of files. Signal spies check that listeners are told of changes and not of calls
 * that change nothing.
 */
#include "code/CodeSession.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
using Status = CodeSession::TaskRecord::Status;

TEST(CodeSession, TasksAreNumberedAndTitledByTheirFirstLine)
{
    CodeSession session;
    QSignalSpy prompts(&session, &CodeSession::promptsChanged);
    // The title is the first line that is not blank, trimmed. Up to 60 characters stay whole; a
    // longer line keeps 57 and gets an ellipsis, so 61 letters become 58 characters.
    const struct {
        const char *name;
        QString prompt;
        QString title;
    } rows[] = {
        {"one line", u"fix the build"_s, u"fix the build"_s},
        {"first line only", u"refactor\nthe parser\n"_s, u"refactor"_s},
        {"leading blank lines", u"\n\n  \n  add tests\nmore"_s, u"add tests"_s},
        {"60 characters stay", QString(60, u'a'), QString(60, u'a')},
        {"61 characters are cut", QString(61, u'b'), QString(57, u'b') + u"…"_s},
        {"characters, not code units", u"👍🏽"_s.repeated(61), u"👍🏽"_s.repeated(57) + u"…"_s},
        {"empty", u"  \n "_s, QString()},
    };
    int expectedId = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Numbers start at 1 and rise by one through all rows of the same session; a prompt of
        // nothing but white space gets a number too, with an empty title.
        EXPECT_EQ(session.begin(row.prompt), ++expectedId);
        EXPECT_EQ(session.tasks().last().title, row.title);
        EXPECT_EQ(session.tasks().last().status, Status::Running);
        EXPECT_FALSE(session.tasks().last().finished);
    }
    EXPECT_EQ(session.prompts(), expectedId);
    EXPECT_EQ(prompts.count(), expectedId);
}

TEST(CodeSession, FinishClosesTheRecordAndIgnoresUnknownIds)
{
    CodeSession session;
    const int first = session.begin(u"one"_s);
    const int second = session.begin(u"two"_s);
    QSignalSpy tasks(&session, &CodeSession::tasksChanged);

    // No task has the number 99, so no record changes and no signal is sent.
    session.finish(99, Status::Done);
    EXPECT_EQ(tasks.count(), 0);
    EXPECT_EQ(session.tasks()[0].status, Status::Running);

    session.finish(second, Status::Failed);
    session.finish(first, Status::Stopped);
    // Finishing a task again replaces its status, so "Stopped" gives way to "Done".
    session.finish(first, Status::Done);
    EXPECT_EQ(session.tasks()[0].status, Status::Done);
    EXPECT_EQ(session.tasks()[1].status, Status::Failed);
    ASSERT_TRUE(session.tasks()[0].finished);
    EXPECT_GE(*session.tasks()[0].finished, session.tasks()[0].started);
    EXPECT_GE(session.tasks()[0].started, session.started());
    // Each of the three calls with a known number sends a signal, the repeated one included.
    EXPECT_EQ(tasks.count(), 3);
}

TEST(CodeSession, CountersAndFileSetsNotifyOnlyOnChange)
{
    CodeSession session;
    QSignalSpy toolCalls(&session, &CodeSession::toolCallsChanged);
    QSignalSpy read(&session, &CodeSession::filesReadChanged);
    session.setToolCalls(session.toolCalls() + 1);
    // The count is 1 already, so this second call stays silent.
    session.setToolCalls(1);
    session.setFilesRead({u"/p/a.txt"_s});
    // Adding a path that the set already holds gives an equal set, so a file read twice sends one
    // signal.
    session.setFilesRead(session.filesRead() + QSet<QString>{u"/p/a.txt"_s});
    session.setFilesChanged({u"/p/b.txt"_s});
    EXPECT_EQ(toolCalls.count(), 1);
    EXPECT_EQ(read.count(), 1);
    EXPECT_EQ(session.filesChanged(), QSet<QString>{u"/p/b.txt"_s});
}
} // namespace
