// What the operator's mouse and keyboard send: real Qt input events, delivered through the
// widgets' own event handlers, so controls react (and notify) as they do for a person.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QAbstractItemView;
class QWidget;

// A left click (press and release) at `at` in `target`'s coordinates.
void Click(QWidget* target, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left click on the middle of a view's row.
void ClickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// One key pressed and released, with the text it types (if any).
void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = {});
