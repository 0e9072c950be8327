#include "linebuffer.h"

#include <algorithm>

namespace window {

namespace {

// Calls `piece` with each line of `text`: the parts between "\r\n", "\r", "\n", line separators
// and paragraph separators.
template <typename F>
void ForEachLine(QStringView text, F&& piece)
{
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
    ForEachLine(text, [this, &text](QStringView line) { lines_.push_back({text, line.data() - text.data(), line.size()}); });
}

void TLineBuffer::SetLine(int index, QString text)
{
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
}

void TLineBuffer::Clear()
{
    lines_.clear();
    caret_ = anchor_ = {};
}

QString TLineBuffer::SelectedText() const
{
    TTextPos from = SelectionStart();
    TTextPos to = SelectionEnd();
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
}

void TLineBuffer::SelectAll()
{
    anchor_ = {};
    caret_ = End();
}

void TLineBuffer::Remove(TTextPos from, TTextPos to)
{
    SetLine(from.line, Line(from.line).left(from.column).toString().append(Line(to.line).sliced(to.column)));
    lines_.erase(lines_.begin() + from.line + 1, lines_.begin() + to.line + 1);
    caret_ = anchor_ = from;
}

void TLineBuffer::Insert(QStringView text)
{
    if (HasSelection())
        Remove(SelectionStart(), SelectionEnd());
    if (lines_.empty())
        lines_.emplace_back();
    QStringList pieces;
    ForEachLine(text, [&pieces](QStringView line) { pieces << line.toString(); });
    const QStringView line = Line(caret_.line);
    const QString rest = line.sliced(caret_.column).toString();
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
        Remove(SelectionStart(), SelectionEnd());
        return;
    }
    if (caret_.column > 0) {
        Remove({caret_.line, caret_.column - CharWidthBefore(Line(caret_.line), caret_.column)}, caret_);
    } else if (caret_.line > 0) {
        Remove({caret_.line - 1, int(Line(caret_.line - 1).size())}, caret_);
    }
}

void TLineBuffer::DeleteForward()
{
    if (HasSelection()) {
        Remove(SelectionStart(), SelectionEnd());
        return;
    }
    if (Count() == 0)
        return;
    const QStringView line = Line(caret_.line);
    if (caret_.column < line.size()) {
        Remove(caret_, {caret_.line, caret_.column + CharWidthAfter(line, caret_.column)});
    } else if (caret_.line + 1 < Count()) {
        Remove(caret_, {caret_.line + 1, 0});
    }
}

}  // namespace window
