#pragma once

#include "linebuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QTextLayout;

namespace window {

// The raw-data pane: an editable text pane whose long lines wrap, that texts are appended to,
// each "\r\n", "\r", "\n" or Unicode line separator starting a new line, and that forgets its
// oldest lines beyond a limit.
//
// A run appends some 16,000 lines, so the pane keeps its lines in a line buffer of its own, not a
// text document, and lays out only the few in view when it paints: an append costs its lines,
// not a document's layout of them. The scroll bar counts lines, the top line at its value. After
// an append the view moves to the newest line, at most every RefreshMs; the operator's caret
// stays where it was.
class TRawDataPane : public QAbstractScrollArea {
public:
    explicit TRawDataPane(QWidget* parent = nullptr);
    ~TRawDataPane() override;

    // Appends `text` below the last line.
    void AppendText(const QString& text);
    // Brings the view to the newest line now.
    void Flush();
    int LineCount() const { return text_.Count(); }
    QStringList Lines() const { return text_.Lines(); }
    void Clear();
    // Beyond `lines` lines (0: no limit) the pane forgets its oldest lines.
    void SetMaxLines(int lines) { maxLines_ = lines; }
    // The line at the top of the view.
    int FirstVisibleLine() const;
    // The lines shown whole, from the top of the view.
    int VisibleLineCount() const;
    // The pane's width that shows `columns` characters of a line beside the scroll bar.
    int WidthForColumns(int columns) const;

    // What accessibility tools read and do (see TRawDataPaneAccessible).
    const TLineBuffer& Text() const { return text_; }
    // Selects from `anchor` to `caret`, and shows the caret.
    void Select(TTextPos anchor, TTextPos caret);
    // Replaces the text from `from` to `to` by `text`, as the operator's edit.
    void Replace(TTextPos from, TTextPos to, const QString& text);
    // Where a character is drawn, in the pane's coordinates; empty when it is out of view.
    QRect CharacterRect(TTextPos pos) const;
    // The place nearest to `point`, in the pane's coordinates.
    TTextPos PositionAtPoint(QPoint point) const;
    // Scrolls the view, if needed, so that line `line` shows.
    void ShowLine(int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    std::unique_ptr<QTextLayout> LayOut(int line) const;
    // The height of a laid-out line, or of line `line`.
    int Height(const QTextLayout& layout) const;
    int LineHeight(int line) const;
    // Lines that fit whole in the view above and with `last`.
    int LinesFittingUpTo(int last) const;
    void UpdateScrollRange();
    void ScrollToCaret();
    void CaretMoved();
    bool MoveByKey(QKeyEvent* event);
    bool EditByKey(QKeyEvent* event);
    // The place in the row above (`step` -1) or below (1) `pos`, nearest to it across.
    TTextPos RowBeside(TTextPos pos, int step) const;
    TTextPos PositionAt(QPoint point) const;
    void SelectWordAt(TTextPos pos);
    void Copy() const;
    void Cut();
    void Paste();
    void Undo();
    void Redo();

    TLineBuffer text_;
    QTimer refresh_;        // moves the view to the newest line after appends
    QBasicTimer blink_;     // the caret's blinking while the pane has the focus
    bool caretShown_ = false;
    int maxLines_ = 0;
};

}  // namespace window
