/*
 * Holds text as lines, with a caret, a selection and an undo history. The operator's insertions
 * and deletions go through Edit, which splices new text in place of a range and records what went
 * and what came; Undo and Redo replay that splice backward or forward. Positions are a line and a
 * column in UTF-16 units. Recorded text joins lines with "\n", whatever breaks the input had.
 */
#include "linebuffer.h"

#include <algorithm>

namespace window {

namespace {

// How many of the operator's edits can be taken back.
constexpr size_t UndoLimit = 1000;

// Calls `piece` with each line of `text`: the parts between "\r\n", "\r", "\n", line separators
// and paragraph separators.
template <typename F>
void ForEachLine(QStringView text, F&& piece)
{
    // An empty text still gives one empty piece, and a break at the end gives an empty last one:
    // "a\r\nb\n" gives "a", "b" and "".
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        // Most characters lie between "\r" and the separators: two comparisons pass them.
        if (c > u'\r' ? c < u'\u2028' || c > u'\u2029' : c != u'\r' && c != u'\n')
            continue;
        piece(text.sliced(from, i - from));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;  // the pair breaks the line once
        from = i + 1;
    }
    piece(text.sliced(from));
}

}  // namespace

QStringList TLineBuffer::Lines() const
{
    QStringList lines;
    lines.reserve(Count());
    for (const TLine& line : lines_)
        lines << line.View().toString();
    return lines;
}

// 2 for a surrogate pair, so that a deletion takes the whole character and not half of it. It is 1
// even at the end of the line, so the caller checks that a character is there.
int CharWidthAfter(QStringView line, int column)
{
    return column + 1 < line.size() && line[column].isHighSurrogate() && line[column + 1].isLowSurrogate() ? 2 : 1;
}

int CharWidthBefore(QStringView line, int column)
{
    return column > 1 && line[column - 1].isLowSurrogate() && line[column - 2].isHighSurrogate() ? 2 : 1;
}

void TLineBuffer::Append(const QString& text)
{
    // A line is an offset and a length into the whole text: "ab\ncd" gives (0, 2) and (3, 2).
    ForEachLine(text, [this, &text](QStringView line) { lines_.push_back({text, line.data() - text.data(), line.size()}); });
}

void TLineBuffer::SetLine(int index, QString text)
{
    // Read before the move, which can leave `text` empty.
    const qsizetype size = text.size();
    lines_[size_t(index)] = {std::move(text), 0, size};
}

void TLineBuffer::ForgetOldest(int count)
{
    count = std::clamp(count, 0, Count());
    lines_.erase(lines_.begin(), lines_.begin() + count);
    for (TTextPos* pos : {&caret_, &anchor_}) {
        pos->line -= count;
        if (pos->line < 0)
            *pos = {};
    }
    // A step is only reached through every step beyond it in its history: the one that touched a
    // forgotten line goes, and so does everything behind it.
    for (std::deque<TEdit>* history : {&undo_, &redo_}) {
        // If the second of three steps has a negative line and the third has none, keepFrom ends
        // as 2 and only the third stays.
        size_t keepFrom = 0;
        for (size_t i = 0; i < history->size(); ++i) {
            TEdit& edit = (*history)[i];
            for (TTextPos* pos : {&edit.at, &edit.caretBefore, &edit.anchorBefore})
                pos->line -= count;
            if (std::min({edit.at.line, edit.caretBefore.line, edit.anchorBefore.line}) < 0)
                keepFrom = i + 1;
        }
        history->erase(history->begin(), history->begin() + qsizetype(keepFrom));
    }
}

// typingGoesOn_ may stay set: with no step in undo_, Edit has none to extend.
void TLineBuffer::Clear()
{
    lines_.clear();
    caret_ = anchor_ = {};
    undo_.clear();
    redo_.clear();
}

QString TLineBuffer::SelectedText() const { return TextBetween(SelectionStart(), SelectionEnd()); }

// A line break counts as one. With lines "ab" and "cd", {1, 1} is 1 + (2 + 1) = 4, and PosAt(4)
// takes 3 off again to reach {1, 1}.
int TLineBuffer::Offset(TTextPos pos) const
{
    pos = Clamped(pos);
    int offset = pos.column;
    for (int i = 0; i < pos.line; ++i)
        offset += int(lines_[size_t(i)].size) + 1;
    return offset;
}

TTextPos TLineBuffer::PosAt(int offset) const
{
    for (int i = 0; i < Count(); ++i) {
        const int size = int(lines_[size_t(i)].size);
        if (offset <= size)
            return {i, std::max(0, offset)};
        offset -= size + 1;
    }
    return End();
}

QString TLineBuffer::TextBetween(TTextPos from, TTextPos to) const
{
    from = Clamped(from);
    to = Clamped(to);
    if (to < from)
        std::swap(from, to);
    if (from.line == to.line)
        return Count() == 0 ? QString() : Line(from.line).sliced(from.column, to.column - from.column).toString();
    QString text = Line(from.line).sliced(from.column).toString();
    for (int i = from.line + 1; i < to.line; ++i)
        text.append(QLatin1Char('\n')).append(Line(i));
    return text.append(QLatin1Char('\n')).append(Line(to.line).left(to.column));
}

TTextPos TLineBuffer::End() const
{
    return Count() == 0 ? TTextPos{} : TTextPos{Count() - 1, int(lines_.back().size)};
}

TTextPos TLineBuffer::Clamped(TTextPos pos) const
{
    if (Count() == 0)
        return {};
    if (pos.line < 0)
        return {};
    if (pos.line >= Count())
        return End();
    return {pos.line, std::clamp(pos.column, 0, int(Line(pos.line).size()))};
}

void TLineBuffer::MoveCaret(TTextPos to, bool select)
{
    caret_ = Clamped(to);
    if (!select)
        anchor_ = caret_;
    // Typing after a caret move starts an undo step of its own, even if the caret comes back to
    // the same place.
    typingGoesOn_ = false;
}

void TLineBuffer::SelectAll()
{
    anchor_ = {};
    caret_ = End();
    typingGoesOn_ = false;
}

void TLineBuffer::Remove(TTextPos from, TTextPos to)
{
    SetLine(from.line, Line(from.line).left(from.column).toString().append(Line(to.line).sliced(to.column)));
    lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
    caret_ = anchor_ = from;
}

void TLineBuffer::Splice(TTextPos from, TTextPos to, QStringView text)
{
    if (from != to)
        Remove(from, to);
    else
        caret_ = anchor_ = from;
    InsertAtCaret(text);
}

// Counts "\n" alone, so it fits text made by TextBetween. From {3, 5}, "ab\nxyz" ends at {4, 3};
// without a break only the column grows.
TTextPos TLineBuffer::EndOf(TTextPos at, QStringView text)
{
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
    if (lastBreak < 0)
        return {at.line, at.column + int(text.size())};
    return {at.line + int(text.count(QLatin1Char('\n'))), int(text.size() - lastBreak - 1)};
}

void TLineBuffer::Edit(TTextPos from, TTextPos to, QStringView text, bool typing)
{
    // The removed text, caret and anchor must be taken before the splice changes them. `inserted`
    // is read back from the buffer, so a "\r\n" in the input is recorded as "\n", as EndOf
    // expects.
    TEdit edit{from, TextBetween(from, to), {}, caret_, anchor_, typing};
    Splice(from, to, text);
    edit.inserted = TextBetween(from, caret_);
    redo_.clear();
    if (edit.removed.isEmpty() && edit.inserted.isEmpty())
        return;
    TEdit* last = undo_.empty() ? nullptr : &undo_.back();
    // Typing joins the last step if it continues where that one ended: "a" at {0, 0} and "b" at
    // {0, 1} make one step "ab". A line break starts a new step, which later typing can extend:
    // "a", "\n", "b" become "a" and "\nb".
    if (typing && typingGoesOn_ && last && last->typing && last->removed.isEmpty() && edit.removed.isEmpty() &&
        EndOf(last->at, last->inserted) == from && !edit.inserted.contains(QLatin1Char('\n'))) {
        last->inserted += edit.inserted;
    } else {
        undo_.push_back(std::move(edit));
        if (undo_.size() > UndoLimit)
            undo_.pop_front();
    }
    typingGoesOn_ = typing;
}

bool TLineBuffer::Undo()
{
    if (undo_.empty())
        return false;
    TEdit edit = std::move(undo_.back());
    undo_.pop_back();
    Splice(edit.at, EndOf(edit.at, edit.inserted), edit.removed);
    caret_ = Clamped(edit.caretBefore);
    anchor_ = Clamped(edit.anchorBefore);
    // Undo and Redo move steps between the two histories and Edit empties redo_, so together they
    // stay within UndoLimit.
    redo_.push_back(std::move(edit));
    typingGoesOn_ = false;
    return true;
}

bool TLineBuffer::Redo()
{
    if (redo_.empty())
        return false;
    TEdit edit = std::move(redo_.back());
    redo_.pop_back();
    Splice(edit.at, EndOf(edit.at, edit.removed), edit.inserted);
    undo_.push_back(std::move(edit));
    typingGoesOn_ = false;
    return true;
}

void TLineBuffer::Insert(QStringView text, bool typing)
{
    if (lines_.empty())
        InsertAtCaret(QStringView());  // the empty line that an edit starts from
    Edit(SelectionStart(), SelectionEnd(), text, typing);
}

void TLineBuffer::InsertAtCaret(QStringView text)
{
    if (lines_.empty())
        lines_.emplace_back();
    QStringList pieces;
    ForEachLine(text, [&pieces](QStringView line) { pieces << line.toString(); });
    const QStringView line = Line(caret_.line);
    const QString rest = line.sliced(caret_.column).toString();
    // Taken while the pieces still have the sizes of the inserted text alone. Putting "X\nY" at
    // column 2 of "abcd" gives "abX" and "Ycd", with the caret at column 1; a single "X" gives
    // "abXcd" and column 3.
    const TTextPos end = {caret_.line + int(pieces.size()) - 1,
                          int(pieces.back().size()) + (pieces.size() == 1 ? caret_.column : 0)};
    pieces.front().prepend(line.left(caret_.column));
    pieces.back() += rest;
    SetLine(caret_.line, pieces.front());
    lines_.insert(lines_.begin() + caret_.line + 1, size_t(pieces.size() - 1), TLine{});
    for (qsizetype i = 1; i < pieces.size(); ++i)
        SetLine(caret_.line + int(i), pieces[i]);
    caret_ = anchor_ = end;
}

void TLineBuffer::DeleteBackward()
{
    if (HasSelection()) {
        Edit(SelectionStart(), SelectionEnd(), {}, false);
    } else if (caret_.column > 0) {
        Edit({caret_.line, caret_.column - CharWidthBefore(Line(caret_.line), caret_.column)}, caret_, {}, false);
    } else if (caret_.line > 0) {
        // At a line's start the range spans just the break, so the two lines join. At the very
        // start of the text no branch applies and no step is recorded.
        Edit({caret_.line - 1, int(Line(caret_.line - 1).size())}, caret_, {}, false);
    }
}

void TLineBuffer::DeleteForward()
{
    if (HasSelection()) {
        Edit(SelectionStart(), SelectionEnd(), {}, false);
        return;
    }
    // Without lines there is none for the caret to be on, and Line below needs one.
    if (Count() == 0)
        return;
    const QStringView line = Line(caret_.line);
    if (caret_.column < line.size()) {
        Edit(caret_, {caret_.line, caret_.column + CharWidthAfter(line, caret_.column)}, {}, false);
    } else if (caret_.line + 1 < Count()) {
        Edit(caret_, {caret_.line + 1, 0}, {}, false);
    }
}

}  // namespace window
