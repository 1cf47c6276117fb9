#pragma once

#include "WindowFixture.h"

#include "agents/VoduzoWorkspace.h"
#include "app/AppSetup.h"
#include "code/CodeSettings.h"
#include "rendering/ReplyBlocksModel.h"
#include "window/MessageBlocksModel.h"
#include "window/MessagesModel.h"

#include "support/Await.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"
#include "support/Wheel.h"

#include <QHash>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// The real chat window offscreen over a window state of the fixture's, in the appearance asked.
class WindowViewFixture : public WindowFixture
{
protected:
    ~WindowViewFixture() override
    {
        view.reset();
        CodeSettings::shared().setAppearance(AppAppearance::System);
        // The window's own parts work in the process's one Voduzo workspace: a folder a test chose
        // there must not reach the next test.
        if (VoduzoWorkspace::shared().hasFolder())
            VoduzoWorkspace::shared().choose(QString());
    }

    // Shows the window (or another view taking a window state, `source` in the module) over the
    // state made last (a new one when there is none); `extra` are more initial properties.
    void show(AppAppearance appearance = AppAppearance::Dark, const QVariantMap &extra = {},
              const QString &source = QStringLiteral("ChatView.qml"))
    {
        // The old window goes before the state it reads.
        view.reset();
        if (!state)
            makeState();
        QVariantMap properties = extra;
        properties.insert(QStringLiteral("windowState"), QVariant::fromValue(static_cast<QObject *>(state.get())));
        load(appearance, properties, source);
    }

    // Shows `source` in the module with exactly these initial properties.
    void load(AppAppearance appearance, const QVariantMap &properties, const QString &source)
    {
        CodeSettings::shared().setAppearance(appearance);
        view.reset();
        view = std::make_unique<QQuickView>();
        AppSetup::configureEngine(*view->engine());
        view->setInitialProperties(properties);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1000, 680);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantry/") + source));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        ASSERT_TRUE(testsupport::waitUntil([this] { return view->isExposed(); }));
    }

    // By object name, among the object children and then the items drawn (a list's rows, header
    // and footer have no object parent), the popups' included.
    [[nodiscard]] QObject *find(const QString &name) const
    {
        if (QObject *found = view->rootObject()->findChild<QObject *>(name))
            return found;
        if (QObject *found = drawn(view->rootObject(), name))
            return found;
        return drawn(view->contentItem(), name);
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return qobject_cast<QQuickItem *>(find(name)); }

    // Every drawn item of that name, in drawing order (a sheet's rows sit in the overlay).
    [[nodiscard]] QList<QQuickItem *> all(const QString &name) const { return under(view->contentItem(), name); }
    [[nodiscard]] static QList<QQuickItem *> under(QQuickItem *item, const QString &name)
    {
        QList<QQuickItem *> found;
        collect(item, name, found);
        return found;
    }

    void click(const QString &name) const
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Whether every reply in the window has all its rows; the list makes the rows near its visible
    // part, and a web view comes in its own time and is not waited for.
    [[nodiscard]] bool repliesBuilt() const
    {
        if (state) {
            const MessagesModel &messages = *state->messages();
            const MessageBlocksModel &blocks = *state->blocks();
            for (int m = 0; m < messages.rowCount(); ++m) {
                const QModelIndex at = messages.index(m);
                if (MessagesModel::Layout(at.data(MessagesModel::LayoutRole).toInt()) != MessagesModel::Layout::Reply)
                    continue;
                const int next = m + 1 < messages.rowCount() ? blocks.rowOfMessage(m + 1) : blocks.rowCount();
                if (next - blocks.rowOfMessage(m) - 1 != blockRows(at.data(MessagesModel::ContentRole).toString()))
                    return false;
            }
        }
        const QList<QQuickItem *> replies = all(QStringLiteral("markdownText"));
        return std::none_of(replies.begin(), replies.end(),
                            [](QQuickItem *reply) { return reply->property("building").toBool(); });
    }

    // Turns the wheel over the middle of `over` by `notches`, positive towards the start.
    void turnWheel(QQuickItem *over, int notches) const
    {
        const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
        testsupport::wheelIn(view.get(), at.toPoint(), QPoint(0, 120 * notches));
    }

    // Expects the text of every reply the shot shows to be drawn there: each native text or code
    // row that the shot shows whole has ink in its place, every answer's card shown whole has
    // such a row, and the shot shows one at least.
    void expectRepliesDrawn(const QImage &shot) const
    {
        const QRectF window(QPointF(0, 0), QSizeF(view->size()));
        const auto shownWhole = [&window](QQuickItem *item) {
            return item->isVisible() && shownPart(item, window) == sceneRect(item);
        };
        const auto textRows = [](QQuickItem *under) {
            return WindowViewFixture::under(under, QStringLiteral("textBlock"))
                + WindowViewFixture::under(under, QStringLiteral("codeText"));
        };
        int checked = 0;
        for (QQuickItem *text : textRows(view->contentItem())) {
            if (!shownWhole(text))
                continue;
            ++checked;
            EXPECT_GT(testsupport::inkedPixels(shot.copy(sceneRect(text).toAlignedRect())), 20)
                << "a reply's text is not drawn: " << text->property("text").toString().left(120).toStdString();
        }
        for (QQuickItem *card : all(QStringLiteral("markdownText"))) {
            if (shownWhole(card)) {
                const QList<QQuickItem *> rows = textRows(card);
                EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), shownWhole)) << "an answer in the shot has no text row";
            }
        }
        EXPECT_GT(checked, 0) << "the shot shows no reply's text";
    }

    QImage shoot(const QString &name) const
    {
        // What the shot shows is made first: the replies' rows.
        EXPECT_TRUE(testsupport::waitUntil([this] { return repliesBuilt(); }));
        // ...and the run's card has finished fading in or out, so a finished run shows no Stop.
        EXPECT_TRUE(testsupport::waitUntil([this] {
            auto *card = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("activityCard"));
            return !card || card->opacity() == 0.0 || card->opacity() == 1.0;
        }));
        // Two frames, so that layouts that settle after the first are drawn.
        view->grabWindow();
        const QImage shot = view->grabWindow();
        shot.save(testsupport::screenshotDir() + u'/' + name + QStringLiteral(".png"));
        return shot;
    }

    std::unique_ptr<QQuickView> view;

private:
    // The rows of a reply's text, counted once per text.
    [[nodiscard]] int blockRows(const QString &text) const
    {
        auto it = m_blockRows.constFind(text);
        if (it == m_blockRows.cend())
            it = m_blockRows.insert(text, int(ReplyBlocksModel::rowsFor(text).size()));
        return *it;
    }

    mutable QHash<QString, int> m_blockRows;

    [[nodiscard]] static QRectF sceneRect(QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // The part of an item the window shows, in the window's coordinates: inside the window and
    // every list or clipping item around it.
    static QRectF shownPart(QQuickItem *item, QRectF window)
    {
        QRectF shown = sceneRect(item) & window;
        for (QQuickItem *around = item->parentItem(); around; around = around->parentItem()) {
            if (around->clip() || around->inherits("QQuickFlickable"))
                shown &= sceneRect(around);
        }
        return shown;
    }

    static void collect(QQuickItem *under, const QString &name, QList<QQuickItem *> &found)
    {
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                found.append(child);
            collect(child, name, found);
        }
    }
    static QQuickItem *drawn(QQuickItem *under, const QString &name)
    {
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = drawn(child, name))
                return found;
        }
        return nullptr;
    }
};
