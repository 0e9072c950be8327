/*
 * The text, caret and selection live in `text_`, and lines are laid out afresh whenever the pane
 * paints, measures or maps a point, so no stored layout can go stale. Key moves and edits change
 * `text_` first and then call `CaretMoved()`, which brings the scroll range, view, blinking and
 * accessibility tools into step. Appends take another path: they start a timer whose `Flush()`
 * scrolls to the newest line. As the scroll bar counts lines and wrapped lines differ in height,
 * positions are found by adding up heights from the top line down, or from a last line up.
 */
#include "rawdatapane.h"

#include "rawdatapaneaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <functional>

namespace window {

namespace {

// How often the view moves to the newest line after appends: often enough to look live.
constexpr int RefreshMs = 40;
// Space between the pane's border and its text.
constexpr int TextMargin = 4;

// Looks at one UTF-16 unit at a time, so each half of a surrogate pair counts as no word
// character.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The column past the run of word characters (`word`) or of others that starts at `column`, and
// the column where the run that ends there starts.
int SkipForward(QStringView line, int column, bool word)
{
    while (column < line.size() && IsWordChar(line[column]) == word)
        ++column;
    return column;
}

int SkipBack(QStringView line, int column, bool word)
{
    while (column > 0 && IsWordChar(line[column - 1]) == word)
        --column;
    return column;
}

}  // namespace

TRawDataPane::TRawDataPane(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] { Flush(); });
    // The static local is initialised once, so the factory is installed a single time however many
    // panes are created.
    static const bool accessible = [] {
        QAccessible::installFactory(AccessibleRawDataPane);
        return true;
    }();
    (void)accessible;
}

TRawDataPane::~TRawDataPane() = default;

void TRawDataPane::AppendText(const QString& text)
{
    // Tools that read the text hear of the new lines; nobody listens most of the time.
    if (QAccessible::isActive() && text_.Count() > 0) {
        // Built before `Append()`, while `CharacterCount()` is still the offset where the new text
        // begins. The leading break stands for the one between the present last line and the new
        // text.
        QAccessibleTextInsertEvent inserted(this, text_.CharacterCount(), QLatin1Char('\n') + text);
        QAccessible::updateAccessibility(&inserted);
    }
    text_.Append(text);
    // The limit is applied here, after the append: with a limit of 100, going from 98 to 103 lines
    // forgets 3. A limit lowered by `SetMaxLines()` therefore takes effect at the next append.
    if (maxLines_ > 0 && LineCount() > maxLines_)
        text_.ForgetOldest(LineCount() - maxLines_);
    if (!refresh_.isActive())
        refresh_.start();
}

void TRawDataPane::Flush()
{
    // The range has to be updated before the scroll, or `maximum()` would still be that of the old
    // text. The explicit repaint is needed because setting the bar to the value it already has
    // scrolls nothing, as when all lines fit.
    refresh_.stop();
    UpdateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void TRawDataPane::Clear()
{
    refresh_.stop();
    text_.Clear();
    UpdateScrollRange();
    viewport()->update();
}

// The bar can lag behind the text until the next range update, so its value is held to the last
// line there is: a bar at 50 over 20 lines gives 19. An empty pane gives 0, which names no line,
// so callers still test against `LineCount()`.
int TRawDataPane::FirstVisibleLine() const { return std::min(verticalScrollBar()->value(), std::max(0, LineCount() - 1)); }

int TRawDataPane::VisibleLineCount() const
{
    // A line cut off at the bottom is not counted. With a viewport 100 high and rows of 20, the
    // margin leaves 96, so four one-row lines count and the fifth does not. A top line taller than
    // the view gives 0.
    int lines = 0;
    int space = viewport()->height() - TextMargin;
    for (int i = FirstVisibleLine(); i < LineCount(); ++i) {
        space -= LineHeight(i);
        if (space < 0)
            break;
        ++lines;
    }
    return lines;
}

int TRawDataPane::WidthForColumns(int columns) const
{
    // Measures a run of zeros, so the result is exact for a font of fixed pitch and an estimate
    // for others.
    return 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + 2 * TextMargin +
           fontMetrics().horizontalAdvance(QString(columns, QLatin1Char('0')));
}

void TRawDataPane::Select(TTextPos anchor, TTextPos caret)
{
    // The first move drops any old selection and sets the fixed end; the second extends from there
    // to the caret.
    text_.MoveCaret(anchor, false);
    text_.MoveCaret(caret, true);
    CaretMoved();
}

void TRawDataPane::Replace(TTextPos from, TTextPos to, const QString& text)
{
    // The range becomes the selection, which the insert then replaces as typing over it would. The
    // operator's previous selection is lost.
    Select(from, to);
    text_.Insert(text);
    CaretMoved();
}

QRect TRawDataPane::CharacterRect(TTextPos pos) const
{
    pos = text_.Clamped(pos);
    int y = TextMargin;
    // Heights are added from the top line down, so a line above the view is never met and falls
    // through to the empty rectangle, like one below it.
    for (int i = FirstVisibleLine(); i < LineCount() && y < viewport()->height(); ++i) {
        const auto layout = LayOut(i);
        if (i == pos.line) {
            QTextLine row = layout->lineForTextPosition(pos.column);
            if (!row.isValid())
                return {};
            const qreal left = row.cursorToX(pos.column);
            // At the line's end there is no next character to measure to, so the place gets a
            // width of one pixel.
            const qreal right = pos.column < text_.Line(i).size() ? row.cursorToX(pos.column + 1) : left + 1;
            const QRect inViewport(int(TextMargin + left), int(y + row.y()), std::max(1, int(right - left)),
                                   int(row.height()));
            // Layout positions count from the viewport, which lies inside the pane's frame;
            // callers expect the pane's coordinates.
            return inViewport.translated(viewport()->pos());
        }
        y += Height(*layout);
    }
    return {};
}

TTextPos TRawDataPane::PositionAtPoint(QPoint point) const { return PositionAt(point - viewport()->pos()); }

void TRawDataPane::ShowLine(int line)
{
    // A line that is only partly shown at the bottom counts as out of view. The bar limits the
    // value to its range, so a line near the end may come to rest below the top.
    if (line < FirstVisibleLine() || line >= FirstVisibleLine() + VisibleLineCount())
        verticalScrollBar()->setValue(line);
}

std::unique_ptr<QTextLayout> TRawDataPane::LayOut(int line) const
{
    // An empty pane still has a caret, on a line that is not there yet.
    const QString text = line < LineCount() ? text_.Line(line).toString() : QString();
    auto layout = std::make_unique<QTextLayout>(text, font(), viewport());
    QTextOption option;
    // Rows break between words where possible, but a word wider than the view is split, so no text
    // runs out of reach: there is no sideways scrolling to it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const qreal width = std::max(1, viewport()->width() - 2 * TextMargin);
    // Rows are spaced evenly by the font's line spacing, not by each row's own height. `Height()`
    // and `PositionAt()` multiply and divide by the same figure, so all three must change
    // together.
    const int rowHeight = fontMetrics().lineSpacing();
    int y = 0;
    layout->beginLayout();
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += rowHeight;
    }
    layout->endLayout();
    return layout;
}

int TRawDataPane::Height(const QTextLayout& layout) const
{
    // A line without any row still takes up the height of one.
    return std::max(1, layout.lineCount()) * fontMetrics().lineSpacing();
}

int TRawDataPane::LineHeight(int line) const { return Height(*LayOut(line)); }

int TRawDataPane::LinesFittingUpTo(int last) const
{
    int lines = 0;
    int space = viewport()->height() - TextMargin;
    for (int i = last; i >= 0; --i) {
        space -= LineHeight(i);
        if (space < 0 && lines > 0)
            break;
        ++lines;
    }
    return lines;
}

void TRawDataPane::UpdateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int fitting = LineCount() == 0 ? 0 : LinesFittingUpTo(LineCount() - 1);
    // The greatest value is the top line with which the last line just fits: 100 lines of which 24
    // fit give 0 to 76. An empty pane gives 0 to 0.
    bar->setRange(0, LineCount() - fitting);
    bar->setPageStep(std::max(1, fitting));
    bar->setSingleStep(1);
}

// The deltas are in lines, not pixels, so the painted picture cannot be shifted by them and is
// drawn anew.
void TRawDataPane::scrollContentsBy(int, int) { viewport()->update(); }

void TRawDataPane::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Must be read before the range changes, since a new width wraps lines differently and moves
    // the maximum.
    const bool atNewest = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    UpdateScrollRange();
    if (atNewest)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TRawDataPane::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const TTextPos from = text_.SelectionStart();
    const TTextPos to = text_.SelectionEnd();
    const TTextPos caret = text_.Caret();
    int y = TextMargin;
    for (int i = FirstVisibleLine(); i < LineCount() && y < viewport()->height(); ++i) {
        const auto layout = LayOut(i);
        QList<QTextLayout::FormatRange> selection;
        if (text_.HasSelection() && i >= from.line && i <= to.line) {
            QTextLayout::FormatRange range;
            range.start = i == from.line ? from.column : 0;
            range.length = (i == to.line ? to.column : int(text_.Line(i).size())) - range.start;
            range.format.setBackground(palette().highlight());
            range.format.setForeground(palette().highlightedText());
            selection << range;
        }
        const QPointF at(TextMargin, y);
        layout->draw(&painter, at, selection);
        if (caretShown_ && caret.line == i)
            layout->drawCursor(&painter, at, caret.column);
        y += Height(*layout);
    }
}

// Caret movement and selection

TTextPos TRawDataPane::RowBeside(TTextPos pos, int step) const
{
    // Moves by drawn rows, not by lines. In a line wrapped into three rows, up from the second row
    // stays in that line, and up from the first goes to the last row of the line above. Past the
    // first line it gives the start of the text, past the last line its end.
    const auto layout = LayOut(pos.line);
    QTextLine row = layout->lineForTextPosition(pos.column);
    if (!row.isValid())
        row = layout->lineAt(0);
    const qreal x = row.cursorToX(pos.column);
    const int rowNumber = row.lineNumber() + step;
    if (rowNumber >= 0 && rowNumber < layout->lineCount())
        return {pos.line, layout->lineAt(rowNumber).xToCursor(x)};
    const int line = pos.line + step;
    if (line < 0)
        return {};
    if (line >= LineCount())
        return text_.End();
    const auto beside = LayOut(line);
    return {line, beside->lineAt(step < 0 ? beside->lineCount() - 1 : 0).xToCursor(x)};
}

TTextPos TRawDataPane::PositionAt(QPoint point) const
{
    if (LineCount() == 0)
        return {};
    // A point above the text counts as in the first row shown. One below the last line stays with
    // that line, because the loop does not step past it and the row number is capped. With rows of
    // 20 and a three-row top line, a point at 94 becomes 90, then 30 within the next line, which
    // is its second row.
    int y = std::max(0, point.y() - TextMargin);
    for (int i = FirstVisibleLine(); i < LineCount(); ++i) {
        const auto layout = LayOut(i);
        const int height = Height(*layout);
        if (y >= height && i + 1 < LineCount()) {
            y -= height;
            continue;
        }
        const int rowNumber = std::min(y / fontMetrics().lineSpacing(), layout->lineCount() - 1);
        QTextLine row = layout->lineAt(std::max(0, rowNumber));
        return {i, row.isValid() ? row.xToCursor(point.x() - TextMargin) : 0};
    }
    return text_.End();
}

void TRawDataPane::SelectWordAt(TTextPos pos)
{
    // Needs a line that exists. In "foo, bar", column 3 selects "foo"; a place with no word
    // character on either side gives an empty selection.
    const QStringView line = text_.Line(pos.line);
    text_.MoveCaret({pos.line, SkipBack(line, pos.column, true)}, false);
    text_.MoveCaret({pos.line, SkipForward(line, pos.column, true)}, true);
}

void TRawDataPane::ScrollToCaret()
{
    const int line = text_.Caret().line;
    if (line < FirstVisibleLine()) {
        verticalScrollBar()->setValue(line);
        return;
    }
    const int top = line - LinesFittingUpTo(line) + 1;
    if (top > FirstVisibleLine())
        verticalScrollBar()->setValue(top);
}

void TRawDataPane::CaretMoved()
{
    // The range comes first, since the bar would cut a scroll to a newly added line down to the
    // old maximum.
    UpdateScrollRange();
    ScrollToCaret();
    // The caret is shown at once and its blinking starts over, so it stays visible while it is
    // being moved.
    caretShown_ = hasFocus();
    if (blink_.isActive())
        blink_.start(QApplication::cursorFlashTime() / 2, this);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, text_.Offset(text_.Caret()));
        QAccessible::updateAccessibility(&moved);
    }
}

bool TRawDataPane::MoveByKey(QKeyEvent* event)
{
    using Step = std::function<TTextPos(TTextPos)>;
    const TLineBuffer& text = text_;
    // Goes on by what `CharWidthAfter` gives, which need not be one column. The line's end leads
    // to the start of the next line, and the end of the last line stays put.
    const Step nextChar = [&text](TTextPos pos) -> TTextPos {
        if (text.Count() == 0)
            return pos;
        const QStringView line = text.Line(pos.line);
        if (pos.column < line.size())
            return {pos.line, pos.column + CharWidthAfter(line, pos.column)};
        return pos.line + 1 < text.Count() ? TTextPos{pos.line + 1, 0} : pos;
    };
    // At the very start the caret stays and no line is read, so an empty pane needs no test of its
    // own here.
    const Step previousChar = [&text](TTextPos pos) -> TTextPos {
        if (pos.column > 0)
            return {pos.line, pos.column - CharWidthBefore(text.Line(pos.line), pos.column)};
        return pos.line > 0 ? TTextPos{pos.line - 1, int(text.Line(pos.line - 1).size())} : pos;
    };
    // Skips the rest of a word and then what parts it from the next: in "foo, bar", from column 0
    // over 3 to 5.
    const Step nextWord = [&text, nextChar](TTextPos pos) -> TTextPos {
        if (text.Count() == 0 || pos.column >= text.Line(pos.line).size())
            return nextChar(pos);
        const QStringView line = text.Line(pos.line);
        return {pos.line, SkipForward(line, SkipForward(line, pos.column, true), false)};
    };
    // Skips in the opposite order, to land on a word's start: in "foo, bar", 8 goes to 5 and then
    // 5 to 0.
    const Step previousWord = [&text, previousChar](TTextPos pos) -> TTextPos {
        if (pos.column == 0)
            return previousChar(pos);
        const QStringView line = text.Line(pos.line);
        return {pos.line, SkipBack(line, SkipBack(line, pos.column, false), true)};
    };
    const Step lineStart = [](TTextPos pos) { return TTextPos{pos.line, 0}; };
    // The huge column relies on `Clamped()` to cut it to the line's length. Start and end mean
    // those of the whole line, not of the wrapped row the caret is in.
    const Step lineEnd = [&text](TTextPos pos) { return text.Clamped({pos.line, INT_MAX}); };
    const Step rowAbove = [this](TTextPos pos) { return RowBeside(pos, -1); };
    const Step rowBelow = [this](TTextPos pos) { return RowBeside(pos, 1); };
    // A line taller than the view makes the visible count 0, so a page is at least one line and
    // the key still moves the caret.
    const Step pageUp = [this](TTextPos pos) { return TTextPos{pos.line - std::max(1, VisibleLineCount()), pos.column}; };
    const Step pageDown = [this](TTextPos pos) { return TTextPos{pos.line + std::max(1, VisibleLineCount()), pos.column}; };
    const Step textStart = [](TTextPos) { return TTextPos{}; };
    const Step textEnd = [&text](TTextPos) { return text.End(); };

    // Holds its step by reference, so the functions above must outlive the table.
    struct TMove {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        const Step& step;
    };
    const TMove moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, nextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, previousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, nextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, previousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, rowBelow},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, rowAbove},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, lineStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, lineEnd},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, lineStart},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, lineEnd},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, pageDown},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, pageUp},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, textStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, textEnd},
    };
    // The first entry that matches wins, and its step starts from the caret, whichever end of the
    // selection that is.
    for (const TMove& move : moves) {
        const bool select = event->matches(move.select);
        if (!select && !event->matches(move.move))
            continue;
        text_.MoveCaret(move.step(text_.Caret()), select);
        CaretMoved();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        text_.SelectAll();
        CaretMoved();
        return true;
    }
    return false;
}

bool TRawDataPane::EditByKey(QKeyEvent* event)
{
    // Ctrl+Y and Ctrl+Shift+Z redo whatever the desktop's own binding is.
    const QKeyCombination key = event->keyCombination();
    // These commands use up the key even when there is nothing to undo, copy or paste, and return
    // early because each does its own `CaretMoved()` where needed.
    if (event->matches(QKeySequence::Undo)) {
        Undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo) || key == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
        key == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
        Redo();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        Cut();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        text_.Insert(u"\n");
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // Shift+Backspace deletes too; with Ctrl or Alt this branch is not taken.
        text_.DeleteBackward();
    } else if (event->matches(QKeySequence::Delete)) {
        text_.DeleteForward();
    } else {
        // Keys without printable text, such as Escape or Tab, and combinations with Ctrl or Alt
        // are declined, so that the base class gets them.
        const QString typed = event->text();
        if (typed.isEmpty() || !typed.front().isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        text_.Insert(typed, true);
    }
    // Shared by the branches that change `text_` directly.
    CaretMoved();
    return true;
}

void TRawDataPane::keyPressEvent(QKeyEvent* event)
{
    if (MoveByKey(event) || EditByKey(event))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
}

void TRawDataPane::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave the selection alone, so the context menu can still act on it.
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    text_.MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    CaretMoved();
}

void TRawDataPane::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls one line per move event. The scroll comes first, so that the
    // point is then matched against the new top line.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    text_.MoveCaret(PositionAt(point), true);
    viewport()->update();
}

// Releases of other buttons stay unaccepted and pass on to the parent widget.
void TRawDataPane::mouseReleaseEvent(QMouseEvent* event) { event->setAccepted(event->button() == Qt::LeftButton); }

void TRawDataPane::mouseDoubleClickEvent(QMouseEvent* event)
{
    // An empty pane has no line for `SelectWordAt()` to read.
    if (event->button() != Qt::LeftButton || LineCount() == 0)
        return;
    SelectWordAt(PositionAt(event->position().toPoint()));
    viewport()->update();
}

void TRawDataPane::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // Which entries are enabled is settled as the menu opens; `exec()` then blocks until it
    // closes, so the menu can live on the stack.
    const bool selection = text_.HasSelection();
    menu.addAction(tr("&Undo"), this, [this] { Undo(); })->setEnabled(text_.CanUndo());
    menu.addAction(tr("&Redo"), this, [this] { Redo(); })->setEnabled(text_.CanRedo());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, [this] { Cut(); })->setEnabled(selection);
    menu.addAction(tr("&Copy"), this, [this] { Copy(); })->setEnabled(selection);
    menu.addAction(tr("&Paste"), this, [this] { Paste(); })->setEnabled(!QApplication::clipboard()->text().isEmpty());
    // Enabled only with a selection, so the delete applies to that, as in `Cut()`.
    menu.addAction(tr("Delete"), this, [this] {
            text_.DeleteForward();
            CaretMoved();
        })->setEnabled(selection);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, [this] {
        text_.SelectAll();
        CaretMoved();
    });
    menu.exec(event->globalPos());
}

void TRawDataPane::Copy() const
{
    if (text_.HasSelection())
        QApplication::clipboard()->setText(text_.SelectedText());
}

void TRawDataPane::Cut()
{
    if (!text_.HasSelection())
        return;
    // The copy has to come first, as the delete takes away the selected text.
    Copy();
    text_.DeleteForward();
    CaretMoved();
}

void TRawDataPane::Undo()
{
    // When nothing was undone, the view does not jump to the caret.
    if (text_.Undo())
        CaretMoved();
}

void TRawDataPane::Redo()
{
    if (text_.Redo())
        CaretMoved();
}

void TRawDataPane::Paste()
{
    const QString pasted = QApplication::clipboard()->text();
    // A clipboard without text, such as one holding an image, leaves the selection as it is.
    if (pasted.isEmpty())
        return;
    text_.Insert(pasted);
    CaretMoved();
}

void TRawDataPane::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The flash time covers one showing and one hiding, hence the half. If it is not positive, no
    // timer runs and the caret stays lit.
    if (QApplication::cursorFlashTime() > 0)
        blink_.start(QApplication::cursorFlashTime() / 2, this);
    caretShown_ = true;
    viewport()->update();
}

void TRawDataPane::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // With the timer stopped, `CaretMoved()` does not start it again, so blinking waits for the
    // next focus.
    blink_.stop();
    caretShown_ = false;
    viewport()->update();
}

void TRawDataPane::timerEvent(QTimerEvent* event)
{
    // Timers of the base class arrive here as well and are handed on; `refresh_` reports through
    // its own signal instead.
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update();
}

}  // namespace window
