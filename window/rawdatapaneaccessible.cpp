/*
 * Translates Qt's accessibility calls, which speak in flat character offsets, into the pane's
 * line-based positions and back. The offsets go through the line buffer's PosAt on the way in and
 * Offset on the way out, and no text, caret or selection is stored here. Caret and selection
 * changes end in the pane's Select, and the three edits end in its Replace, so the pane itself
 * carries out each change.
 */
#include "rawdatapaneaccessible.h"

#include "rawdatapane.h"

namespace window {

TRawDataPaneAccessible::TRawDataPaneAccessible(TRawDataPane* pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
}

// The unchecked cast holds because the constructor takes nothing but a TRawDataPane.
TRawDataPane* TRawDataPaneAccessible::Pane() const { return static_cast<TRawDataPane*>(widget()); }

void* TRawDataPaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each base class sits at its own address within the object, so the pointer must be cast to
    // the right base before it becomes void*; a bare `this` would point the caller at the wrong
    // one.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TRawDataPaneAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TRawDataPaneAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return Pane()->Lines().join(QLatin1Char('\n'));
    return QAccessibleWidget::text(type);
}

void TRawDataPaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const TLineBuffer& text = Pane()->Text();
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !text.HasSelection())
        return;
    *startOffset = text.Offset(text.SelectionStart());
    *endOffset = text.Offset(text.SelectionEnd());
}

int TRawDataPaneAccessible::selectionCount() const { return Pane()->Text().HasSelection() ? 1 : 0; }

// The pane has one selection; another replaces it.
void TRawDataPaneAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TRawDataPaneAccessible::removeSelection(int selectionIndex)
{
    // The selection is collapsed onto the caret; the text stays as it is.
    if (selectionIndex == 0)
        setCursorPosition(cursorPosition());
}

void TRawDataPaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const TLineBuffer& text = Pane()->Text();
    Pane()->Select(text.PosAt(startOffset), text.PosAt(endOffset));
}

int TRawDataPaneAccessible::cursorPosition() const
{
    const TLineBuffer& text = Pane()->Text();
    return text.Offset(text.Caret());
}

void TRawDataPaneAccessible::setCursorPosition(int position)
{
    const TTextPos pos = Pane()->Text().PosAt(position);
    Pane()->Select(pos, pos);
}

QString TRawDataPaneAccessible::text(int startOffset, int endOffset) const
{
    const TLineBuffer& text = Pane()->Text();
    return text.TextBetween(text.PosAt(startOffset), text.PosAt(endOffset));
}

int TRawDataPaneAccessible::characterCount() const { return Pane()->Text().CharacterCount(); }

QRect TRawDataPaneAccessible::characterRect(int offset) const
{
    const QRect inPane = Pane()->CharacterRect(Pane()->Text().PosAt(offset));
    // Only the corner is mapped, as the size is the same on screen. An empty rectangle is returned
    // as a null one, without a screen position.
    return inPane.isEmpty() ? QRect() : QRect(Pane()->mapToGlobal(inPane.topLeft()), inPane.size());
}

int TRawDataPaneAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint inPane = Pane()->mapFromGlobal(point);
    // Points outside the pane give -1 before any position is looked up.
    if (!Pane()->rect().contains(inPane))
        return -1;
    return Pane()->Text().Offset(Pane()->PositionAtPoint(inPane));
}

void TRawDataPaneAccessible::scrollToSubstring(int startIndex, int)
{
    Pane()->ShowLine(Pane()->Text().PosAt(startIndex).line);
}

// Plain text: the same font and colours throughout.
QString TRawDataPaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = std::max(offset, characterCount());
    // The range always reaches the offset asked about: with 10 characters and offset 12 it is 0 to
    // 12.
    return QString();
}

void TRawDataPaneAccessible::deleteText(int startOffset, int endOffset) { replaceText(startOffset, endOffset, QString()); }

// An insertion replaces an empty range: at offset 5, the range 5 to 5.
void TRawDataPaneAccessible::insertText(int offset, const QString& text) { replaceText(offset, offset, text); }

void TRawDataPaneAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    const TLineBuffer& buffer = Pane()->Text();
    // Both offsets are resolved before Replace runs, so they refer to the text as it was before
    // the edit.
    Pane()->Replace(buffer.PosAt(startOffset), buffer.PosAt(endOffset), text);
}

QAccessibleInterface* AccessibleRawDataPane(const QString&, QObject* object)
{
    // Any other object, or null, gives nullptr, which leaves Qt free to ask its other factories.
    auto* pane = dynamic_cast<TRawDataPane*>(object);
    return pane ? new TRawDataPaneAccessible(pane) : nullptr;
}

}  // namespace window
