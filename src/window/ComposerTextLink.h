#pragma once

#include "chat/ChatViewModel.h"
#include "window/ComposerHistory.h"
#include "window/ComposerPieces.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <memory>

// Keeps the composer's field and the view model's text the same: what is typed reaches the view
// model at every key, and the view model's own changes (clearing on send, a command becoming the
// chip, a chosen suggestion) reach the field with the cursor at the end. The text is compared and
// handed over here, not in script, so a long paste costs one copy per key rather than script
// strings of it that are hashed to be compared and wait to be collected. A line too long to lay
// out at a key (a pasted minified file, a log of one line) is held in pieces (ComposerPieces): the
// field's paste, copy, cut and deletion at a break between pieces go through here for such text,
// and what the view model gets is the text as pasted and typed. The field's edit history belongs to
// the chat and the message it was typed for (ComposerHistory): another chat, a send and the view
// model's own text start it afresh. Main thread.
// Not final: QML derives its element type from it.
class ComposerTextLink : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The TextEdit or TextArea typed into.
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Whether the field holds a line in pieces, or is about to take one: set before the text is
    // laid out, cleared after the change that joined the last pieces.
    Q_PROPERTY(bool holdsLongLine READ holdsLongLine NOTIFY holdsLongLineChanged)

public:
    explicit ComposerTextLink(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);
    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);
    [[nodiscard]] bool holdsLongLine() const { return m_holdsLongLine; }

    // Sends what the composer holds; once the view model has taken it (the field is left empty),
    // the field's history starts afresh.
    Q_INVOKABLE void send();

Q_SIGNALS:
    void fieldChanged();
    void viewModelChanged();
    void holdsLongLineChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Connected by the field's text property's notifier, which has no C++ signature to name.
    Q_SLOT void takeFieldText();
    void giveViewModelText();
    // The field's selection, as document positions.
    [[nodiscard]] std::pair<int, int> selection() const;
    // Whether a paste of `text` is made here rather than by the field: a long line, or more than
    // the history may hold.
    [[nodiscard]] static bool takesPaste(const QString &text);
    // Pastes `text` at the field's cursor in place of its selection.
    void paste(const QString &text);
    void startHistoryAfresh();
    [[nodiscard]] bool editable() const;
    void setHoldsLongLine(bool holds);

    QPointer<QQuickItem> m_field;
    QPointer<ChatViewModel> m_viewModel;
    QMetaObject::Connection m_fieldConnection;
    std::unique_ptr<ComposerPieces> m_pieces;
    // After the pieces, so it goes first.
    std::unique_ptr<ComposerHistory> m_history;
    // The text last handed either way, so the text coming back is known without reading it again.
    QString m_handed;
    bool m_holdsLongLine = false;
};
