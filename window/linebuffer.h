#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <compare>
#include <deque>

namespace window {

// A place in the text: a line index and a column within that line.
struct TTextPos {
    int line = 0;
    int column = 0;

    friend auto operator<=>(const TTextPos&, const TTextPos&) = default;
};

// The text of an editable pane, line by line, with its caret and selection. Appending a text and
// forgetting the oldest lines cost the lines themselves, whatever the buffer holds: the lines of
// an appended text share its string.
//
// Each "\r\n", lone "\r", lone "\n", line separator or paragraph separator in a text starts a new
// line, as each would on the screen, so every line is one line of the pane.
class TLineBuffer {
public:
    int Count() const { return int(lines_.size()); }
    QStringView Line(int index) const { return lines_[size_t(index)].View(); }
    QStringList Lines() const;

    // Adds `text` below the last line; the first line of an empty buffer.
    void Append(const QString& text);
    // Forgets the first `count` lines; a caret or an end of the selection among them moves to
    // the start of the text.
    void ForgetOldest(int count);
    void Clear();

    TTextPos Caret() const { return caret_; }
    bool HasSelection() const { return caret_ != anchor_; }
    TTextPos SelectionStart() const { return std::min(caret_, anchor_); }
    TTextPos SelectionEnd() const { return std::max(caret_, anchor_); }
    QString SelectedText() const;
    // Moves the caret to `to`, the nearest place in the text; `select` keeps the anchor.
    void MoveCaret(TTextPos to, bool select);
    void SelectAll();
    TTextPos End() const;
    TTextPos Clamped(TTextPos pos) const;

    // The operator's edits, at the caret. Each replaces the selection, if there is one.
    void Insert(QStringView text);
    void DeleteBackward();
    void DeleteForward();

private:
    struct TLine {
        QString text;  // the whole text the line came in, or the line alone once edited
        qsizetype from = 0;
        qsizetype size = 0;

        QStringView View() const { return QStringView(text).sliced(from, size); }
    };

    void SetLine(int index, QString text);
    void Remove(TTextPos from, TTextPos to);

    std::deque<TLine> lines_;
    TTextPos caret_;
    TTextPos anchor_;
};

// The width of the character at `column`, or of the one before it: two for a surrogate pair.
int CharWidthAfter(QStringView line, int column);
int CharWidthBefore(QStringView line, int column);

}  // namespace window
