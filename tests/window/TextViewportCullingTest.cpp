#include "QmlScene.h"

#include "window/TextViewportCulling.h"

#include "support/LogCapture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The culling has a text item build its nodes again through Qt's own slots, which are not public
// API: a Qt without them fails here, rather than leaving a long text drawn whole at every key.
TEST(TextViewportCullingTest, TheTextItemsHaveTheSlotsItCalls)
{
    const testsupport::LogCapture log;
    const testsupport::QmlScene scene(R"(
import QtQuick
import QtQuick.Controls
import Vantry

Window {
    width: 400
    height: 300

    TextEdit {
        id: edit
        objectName: "edit"
        width: 380
        height: 100
    }
    TextArea {
        id: area
        objectName: "area"
        y: 120
        width: 380
        height: 100
    }
    TextViewportCulling {
        textEdit: edit
        length: edit.length
    }
    TextViewportCulling {
        textEdit: area
        length: area.length
    }
}
)");
    const QString longText = u"a line of a long paste\n"_s.repeated(TextViewportCulling::longTextLength / 20);
    for (const QString &name : {u"edit"_s, u"area"_s}) {
        SCOPED_TRACE(name.toStdString());
        auto *text = qobject_cast<QQuickItem *>(scene.find(name));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(TextViewportCulling::canRebuild(*text));
        // Typed or pasted long, then cut short again: each turn calls one of the slots.
        QMetaObject::invokeMethod(text, "insert", Q_ARG(int, 0), Q_ARG(QString, longText));
        EXPECT_TRUE(text->flags().testFlag(QQuickItem::ItemObservesViewport));
        QMetaObject::invokeMethod(text, "remove", Q_ARG(int, 10), Q_ARG(int, int(longText.size())));
        EXPECT_FALSE(text->flags().testFlag(QQuickItem::ItemObservesViewport));
    }
    EXPECT_EQ(log.matching(u"[TextViewportCulling]"_s), QStringList());

    // An item without them is told apart.
    QQuickItem plain;
    EXPECT_FALSE(TextViewportCulling::canRebuild(plain));
}
