// Real input events for the tests that play the operator.
#include "operator_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

void Click(QWidget* target, QPoint at, Qt::KeyboardModifiers modifiers)
{
    // The global point is mapped from the widget, so handlers reading either position see the same
    // spot. The release reports no buttons still held, as a real release does.
    const QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(target, &release);
}

void ClickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers)
{
    // Aims at the centre of the row's column-0 cell in viewport coordinates, since item views take
    // their mouse events on the viewport.
    Click(view->viewport(), view->visualRect(view->model()->index(row, 0)).center(), modifiers);
}

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // sendEvent delivers at once, so both press and release are handled before Key returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}
