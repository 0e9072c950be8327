#pragma once

#include <QAccessibleWidget>

namespace window {

class TRawDataPane;

// The raw-data pane as screen readers and UI automation see it: an editable multi-line text
// whose characters, caret and selection they read through Qt's text interface, and whose text
// they may change, each change an edit of the operator's (it can be undone). Offsets count the
// characters from the start, each line break one.
class TRawDataPaneAccessible : public QAccessibleWidget,
                               public QAccessibleTextInterface,
                               public QAccessibleEditableTextInterface {
public:
    explicit TRawDataPaneAccessible(TRawDataPane* pane);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    TRawDataPane* Pane() const;
};

// The factory that QAccessible asks for each object: the pane's interface for a raw-data pane.
QAccessibleInterface* AccessibleRawDataPane(const QString& className, QObject* object);

}  // namespace window
