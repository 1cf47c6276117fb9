#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

// Has a TextEdit (or TextArea) draw only the lines in view while its text is long. Qt Quick builds
// scene nodes for every line of the text, at every change, unless it was told to build only those
// in view, and it tells itself so only when its `text` property is set to a long text: a long
// text pasted or typed in is drawn whole at every key. This makes the same choice from the length,
// however the text came in. Main thread.
// Not final: QML derives its element type from it.
class TextViewportCulling : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *textEdit READ textEdit WRITE setTextEdit NOTIFY textEditChanged)
    // The text's length, bound to the TextEdit's.
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY lengthChanged)

public:
    // Past this length Qt's own choice, when the text is set, is to draw only what is in view.
    static constexpr int longTextLength = 10000;

    explicit TextViewportCulling(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *textEdit() const { return m_textEdit; }
    void setTextEdit(QQuickItem *textEdit);
    [[nodiscard]] int length() const { return m_length; }
    void setLength(int length);

    // Whether a text item has Qt's own slots that build its nodes again (for a font change, for
    // images loaded): they are not public API, so a Qt update may take them away.
    [[nodiscard]] static bool canRebuild(const QQuickItem &textEdit);

Q_SIGNALS:
    void textEditChanged();
    void lengthChanged();

private:
    void follow();

    static constexpr const char *wholeDocumentSlot = "updateWholeDocument";
    static constexpr const char *invalidateSlot = "q_invalidate";

    QPointer<QQuickItem> m_textEdit;
    int m_length = 0;
};
