/*
 * Drives a RichReplyController with a fake web surface in place of a web engine, so each step of a
 * page's life is played by hand. The controller starts loads and scripts on the surface, which
 * collects them in lists, and the tests answer by calling loadFinished, consoleMessage,
 * rendererTerminated and decideNavigation as an engine would. The order matters: scripts wait
 * until the load of the current page address has finished. The later tests need no controller and
 * check the plain functions that decide whether a text needs a web page and which addresses may be
 * opened.
 */
#include "FakeWebSurface.h"

#include "rendering/LinkPolicy.h"
#include "rendering/RichReplyController.h"
#include "rendering/RichReplyView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RichReplyControllerTest : public ::testing::Test
{
protected:
    // The source is set before the surface, so the one load the surface has seen when a test
    // begins already has a reply waiting behind it.
    void SetUp() override
    {
        controller.setOpener([this](const QUrl &url) { opened.append(url); });
        controller.setSource(u"$$x$$"_s);
        controller.setSurface(&surface);
    }

    // The address is read at the time of the call, so after a renderer has ended this finishes the
    // new page, not the first one.
    void finishLoad() { controller.loadFinished(controller.pageUrl(), true); }

    RichReplyController controller;
    FakeWebSurface surface;
    QList<QUrl> opened;
};

TEST_F(RichReplyControllerTest, LoadsThePageThenSendsTheLatestCallOnce)
{
    ASSERT_EQ(surface.loads.size(), 1);
    EXPECT_EQ(surface.loads.at(0), controller.pageUrl());
    // While loading, calls only collect: two changes run only the last.
    controller.setSource(u"first | change"_s);
    controller.setSource(u"second $y$"_s);
    EXPECT_TRUE(surface.scripts.isEmpty());
    finishLoad();
    ASSERT_EQ(surface.scripts.size(), 1);
    // The arguments are the source, the text colour, the font size and an object of further
    // settings. No colour has been given yet, so dark yields #ffffff for both text and links.
    EXPECT_EQ(surface.scripts.at(0),
              uR"(window.renderReply(...["second $y$","#ffffff",16,{"dark":true,"font":"","link":"#ffffff"}]))"_s);

    // Unchanged values never re-render; each real change does, at once.
    controller.setSource(u"second $y$"_s);
    // Dark and 16 are what the controller starts with, as the script above shows, so neither call
    // counts as a change.
    controller.setDark(true);
    controller.setFontSize(16);
    EXPECT_EQ(surface.scripts.size(), 1);
    controller.setDark(false);
    controller.setFontSize(20);
    // One script from before plus one for each of the two changes. With dark off, the colours not
    // given fall back to #111111.
    ASSERT_EQ(surface.scripts.size(), 3);
    EXPECT_EQ(surface.scripts.at(2),
              uR"(window.renderReply(...["second $y$","#111111",20,{"dark":false,"font":"","link":"#111111"}]))"_s);

    // The window's font and colours, once given, reach the page; each change re-renders.
    controller.setFontFamily(u"DejaVu Sans"_s);
    // A given colour takes the place of the one chosen by dark. Family, text and link make three
    // more scripts, 3 + 3 = 6.
    controller.setTextColor(QColor(0x22, 0x22, 0x22));
    controller.setLinkColor(QColor(0x00, 0x7a, 0xff));
    ASSERT_EQ(surface.scripts.size(), 6);
    EXPECT_EQ(surface.scripts.at(5), uR"(window.renderReply(...["second $y$","#222222",20,)"
                                     uR"({"dark":false,"font":"DejaVu Sans","link":"#007aff"}]))"_s);

    // A load of some other address is not the page finishing.
    controller.loadFinished(QUrl(u"vantry-page://other/page-1.html"_s), true);
    EXPECT_EQ(surface.scripts.size(), 6);
    // A second finished load of the page sends the latest call again.
    finishLoad();
    EXPECT_EQ(surface.scripts.size(), 7);
}

TEST_F(RichReplyControllerTest, TakesReportedHeights)
{
    finishLoad();
    QSignalSpy changed(&controller, &RichReplyController::heightChanged);
    QSignalSpy measured(&controller, &RichReplyController::measuredChanged);
    EXPECT_EQ(controller.height(), 28);
    // Nothing said yet; then the page's height, the same as the first guess, is the page's own.
    controller.consoleMessage(messageLine(u"replySize"_s, "null"));
    EXPECT_FALSE(controller.measured());
    controller.consoleMessage(messageLine(u"replySize"_s, "28"));
    EXPECT_TRUE(controller.measured());
    // A report equal to the height already held still counts as measured, though the height itself
    // does not change. That is how a page that really is 28 tall is told apart from the guess.
    EXPECT_EQ(measured.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    // The rows run in order on one controller, so each expected height depends on the rows before
    // it. From 300, a report of 300.4 is 0.4 away and is dropped, while 300.6 is 0.6 away and is
    // taken. The lines that hold no usable number then leave 300.6 standing. Moving a row means
    // working out the ones after it again.
    const struct {
        const char *name;
        QString line;
        qreal expected;
        bool cut = false;
    } rows[] = {
        {"ten gives the minimum", messageLine(u"replySize"_s, "10"), 24},
        {"a real height", messageLine(u"replySize"_s, "300"), 300},
        {"within half a point stays", messageLine(u"replySize"_s, "300.4"), 300},
        {"just over half a point moves", messageLine(u"replySize"_s, "300.6"), 300.6},
        {"not a number (posted as null)", messageLine(u"replySize"_s, "null"), 300.6},
        {"infinity", messageLine(u"replySize"_s, "1e999"), 300.6},
        {"a string", messageLine(u"replySize"_s, "\"120\""), 300.6},
        {"another handler", messageLine(u"sizing"_s, "120"), 300.6},
        {"a plain console line", u"replySize 120"_s, 300.6},
        {"a broken line", u"\u0001vantry-message [\"replySize\""_s, 300.6},
        {"the most a view may be", messageLine(u"replySize"_s, "4000"), 4000},
        {"taller is cut", messageLine(u"replySize"_s, "800000"), 4000, true},
        {"back under it", messageLine(u"replySize"_s, "300.6"), 300.6},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        controller.consoleMessage(row.line);
        EXPECT_DOUBLE_EQ(controller.height(), row.expected);
        EXPECT_EQ(controller.cut(), row.cut);
    }
    // The five changes are 28 to 24, 24 to 300, 300 to 300.6, 300.6 to 4000 and 4000 back to
    // 300.6. The report of 800000 turns on cut but finds the height at 4000 already.
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(measured.count(), 1);
}

TEST_F(RichReplyControllerTest, AnEndedRendererLoadsThePageAgainOnce)
{
    finishLoad();
    ASSERT_EQ(surface.scripts.size(), 1);
    QSignalSpy terminated(&controller, &WebViewController::terminatedChanged);
    const QUrl first = controller.pageUrl();
    controller.rendererTerminated();
    EXPECT_TRUE(controller.terminated());
    ASSERT_EQ(surface.loads.size(), 2);
    // A new address for the second load lets a late finish of the first page be recognised and
    // ignored, as the call with the first address below checks.
    EXPECT_NE(controller.pageUrl(), first);
    EXPECT_EQ(surface.loads.at(1), controller.pageUrl());
    // Calls wait for the new page, which takes the latest once it has loaded.
    controller.setSource(u"after $z$"_s);
    EXPECT_EQ(surface.scripts.size(), 1);
    controller.loadFinished(first, true);
    EXPECT_TRUE(controller.terminated());
    finishLoad();
    EXPECT_FALSE(controller.terminated());
    ASSERT_EQ(surface.scripts.size(), 2);
    EXPECT_TRUE(surface.scripts.at(1).contains(u"after $z$"_s));

    // Ending again: the source stays in its place, and nothing loads.
    controller.rendererTerminated();
    EXPECT_TRUE(controller.terminated());
    EXPECT_EQ(surface.loads.size(), 2);
    // True at the first end, false once the new page has loaded, true again at the second end.
    EXPECT_EQ(terminated.count(), 3);
}

TEST_F(RichReplyControllerTest, OpensClickedWebAndMailLinksOfItsTextAndNeverNavigates)
{
    // The file, javascript and vantry-page addresses are written in the text too, so their rows
    // are refused for their scheme. The last two rows have a good scheme but are refused because
    // the text does not hold them.
    controller.setSource(u"[a](https://example.com/a) <https://example.com/b> [c](http://example.com) "
                         "[m](mailto:someone@example.com) [f](file:///etc/passwd) [j](javascript:alert(1)) "
                         "[p](vantry-page://other/page-1.html) [n](example.com/no-scheme)"_s);
    finishLoad();
    const struct {
        const char *url;
        bool opens;
    } rows[] = {
        {"https://example.com/a", true},
        {"HTTPS://EXAMPLE.COM/b", true},
        {"https://example.com/b/", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vantry-page://other/page-1.html", false},
        {"example.com/no-scheme", false},
        {"https://example.com/not-in-the-text", false},
        {"https://example.org/a", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.url);
        opened.clear();
        const QUrl url(QString::fromLatin1(row.url));
        // The second argument tells whether the main frame navigates, the third whether the user
        // clicked. The answer is false even for a link that opens: the address goes to the opener
        // and the page stays where it is.
        EXPECT_FALSE(controller.decideNavigation(url, true, true));
        EXPECT_EQ(opened, row.opens ? QList<QUrl>{url} : QList<QUrl>{});
        // Navigations the page starts itself open nothing.
        opened.clear();
        EXPECT_FALSE(controller.decideNavigation(url, true, false));
        EXPECT_TRUE(opened.isEmpty());
    }
    // Only the view's own page, in the main frame.
    EXPECT_TRUE(controller.decideNavigation(controller.pageUrl(), true, false));
    EXPECT_FALSE(controller.decideNavigation(controller.pageUrl(), false, false));
}

TEST(RichReplyView, NeededForBackslashDollarOrBar)
{
    // A single character is enough and need not form markup: one dollar sign in a price already
    // asks for the web page.
    EXPECT_TRUE(RichReplyView::needed(u"this | that"_s));
    EXPECT_TRUE(RichReplyView::needed(u"costs $5"_s));
    EXPECT_TRUE(RichReplyView::needed(u"a \\ b"_s));
    EXPECT_FALSE(RichReplyView::needed(u"plain text"_s));
    EXPECT_FALSE(RichReplyView::needed(QString()));
}

// Which addresses a reply's text holds, as its page may link them; anything else is one a page made.
TEST(LinkPolicy, WrittenInTheText)
{
    // Addresses are compared whole, after the scheme and host are brought to one case and an empty
    // path is taken as "/". A match on the beginning would not do: /a and /ab each fail against
    // the other. A full stop ending the sentence is left off a bare address, while the bracket
    // that closes a pair inside the address is kept.
    const struct {
        const char *name;
        QString text;
        const char *url;
        bool written;
    } rows[] = {
        {"a Markdown link", u"see [the docs](https://example.com/docs)."_s, "https://example.com/docs", true},
        {"an autolink", u"<https://example.com/a?b=1&c=2>"_s, "https://example.com/a?b=1&c=2", true},
        {"a bare address before a full stop", u"Go to https://example.com/x."_s, "https://example.com/x", true},
        {"parentheses in the address", u"[w](https://en.wikipedia.org/wiki/A_(b))"_s,
         "https://en.wikipedia.org/wiki/A_(b)", true},
        {"a reference definition", u"[r]: https://example.com/ref \"title\""_s, "https://example.com/ref", true},
        {"a host in capitals and no path", u"[h](HTTPS://Example.COM)"_s, "https://example.com/", true},
        {"a path in another encoding", u"[s](https://example.com/a b)"_s, "https://example.com/a%20b", false},
        {"an encoded path", u"[s](https://example.com/caf%C3%A9)"_s, "https://example.com/caf\u00e9", true},
        {"a backslash escape", u"[e](https://example.com/a\\_b)"_s, "https://example.com/a_b", true},
        {"an ampersand entity", u"[q](https://example.com/?a=1&amp;b=2)"_s, "https://example.com/?a=1&b=2", true},
        {"a mail address", u"[m](mailto:a@example.com)"_s, "mailto:a@example.com", true},
        {"a longer address than written", u"https://example.com/a"_s, "https://example.com/ab", false},
        {"a shorter address than written", u"https://example.com/ab"_s, "https://example.com/a", false},
        {"another host", u"https://example.com/a"_s, "https://example.org/a", false},
        {"another scheme", u"http://example.com/a"_s, "https://example.com/a", false},
        {"a scheme that never leaves", u"[f](file:///etc/passwd)"_s, "file:///etc/passwd", false},
        {"an empty text", QString(), "https://example.com/", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Read as UTF-8 because one of the addresses holds an accented letter.
        EXPECT_EQ(LinkPolicy::writtenIn(row.text, QUrl(QString::fromUtf8(row.url))), row.written);
    }
}

TEST(LinkPolicy, OpensWebAndMailSchemesInAnyCase)
{
    // Judged by the address alone, with no reply text. An address without a scheme and an empty
    // one are both refused.
    EXPECT_TRUE(LinkPolicy::opensLink(QUrl(u"HTTPS://example.com"_s)));
    EXPECT_TRUE(LinkPolicy::opensLink(QUrl(u"Mailto:a@b.c"_s)));
    EXPECT_FALSE(LinkPolicy::opensLink(QUrl(u"ftp://example.com"_s)));
    EXPECT_FALSE(LinkPolicy::opensLink(QUrl(u"file:///tmp/x"_s)));
    EXPECT_FALSE(LinkPolicy::opensLink(QUrl(u"example.com"_s)));
    EXPECT_FALSE(LinkPolicy::opensLink(QUrl()));
}

} // namespace
