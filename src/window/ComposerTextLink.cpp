#include "window/ComposerTextLink.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace {

QString textOf(const QQuickItem &field)
{
    return field.property("text").toString();
}

} // namespace

ComposerTextLink::ComposerTextLink(QObject *parent)
    : QObject(parent)
{
}

void ComposerTextLink::setField(QQuickItem *field)
{
    if (m_field == field)
        return;
    disconnect(m_fieldConnection);
    m_field = field;
    if (field) {
        const QMetaObject &meta = *field->metaObject();
        const QMetaProperty text = meta.property(meta.indexOfProperty("text"));
        const QMetaMethod take = staticMetaObject.method(staticMetaObject.indexOfSlot("takeFieldText()"));
        m_fieldConnection = connect(field, text.notifySignal(), this, take);
    }
    Q_EMIT fieldChanged();
    giveViewModelText();
}

void ComposerTextLink::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    disconnect(m_viewModelConnection);
    m_viewModel = viewModel;
    if (viewModel) {
        m_viewModelConnection =
            connect(viewModel, &ChatViewModel::inputTextChanged, this, &ComposerTextLink::giveViewModelText);
    }
    Q_EMIT viewModelChanged();
    giveViewModelText();
}

void ComposerTextLink::takeFieldText()
{
    if (m_field && m_viewModel)
        m_viewModel->setInputText(textOf(*m_field));
}

void ComposerTextLink::giveViewModelText()
{
    // The text the field has just handed over comes back here too, as the same string.
    if (!m_field || !m_viewModel || textOf(*m_field) == m_viewModel->inputText())
        return;
    m_field->setProperty("text", m_viewModel->inputText());
    m_field->setProperty("cursorPosition", m_field->property("length"));
}
