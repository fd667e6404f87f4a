#pragma once

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QWidget>

namespace velmora::test {

// Plays an input method against a widget: a composition (pre-edit) shown
// in place, then committed or cancelled, as an IBus or Fcitx client sends it.
namespace InputMethodDriver {

inline void preedit(QWidget* widget, const QString& text)
{
    const QList<QInputMethodEvent::Attribute> attributes {
        QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()),
    };
    QInputMethodEvent event(text, attributes);
    QCoreApplication::sendEvent(widget, &event);
}

inline void commit(QWidget* widget, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
}

inline void cancel(QWidget* widget)
{
    QInputMethodEvent event(QString(), {});
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace InputMethodDriver

} // namespace velmora::test
