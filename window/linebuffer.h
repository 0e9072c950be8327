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

    // The text from `from` to `to`, each line break a "\n".
    QString TextBetween(TTextPos from, TTextPos to) const;
    // A place as a count of characters from the start, each line break one, and back.
    int Offset(TTextPos pos) const;
    TTextPos PosAt(int offset) const;
    int CharacterCount() const { return Count() == 0 ? 0 : Offset(End()); }

    // The operator's edits, at the caret. Each replaces the selection, if there is one.
    // `typing`: a typed character, which joins the typing just before it into one undo step.
    void Insert(QStringView text, bool typing = false);
    void DeleteBackward();
    void DeleteForward();

    // Takes back the operator's last edit, or makes again the last one taken back; false when
    // there is none. Appends are not edits and keep the history: they only add lines below the
    // last, which no edit names. Forgetting the oldest lines drops the steps that touched one of
    // them, with every step that could only be reached through those.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

private:
    // One edit: at `at`, `removed` gave way to `inserted`; the caret and anchor before it.
    struct TEdit {
        TTextPos at;
        QString removed;
        QString inserted;
        TTextPos caretBefore;
        TTextPos anchorBefore;
        bool typing = false;
    };

    struct TLine {
        QString text;  // the whole text the line came in, or the line alone once edited
        qsizetype from = 0;
        qsizetype size = 0;

        QStringView View() const { return QStringView(text).sliced(from, size); }
    };

    void SetLine(int index, QString text);
    void Remove(TTextPos from, TTextPos to);
    // Replaces the text from `from` to `to` by `text`, the caret after it; no history.
    void Splice(TTextPos from, TTextPos to, QStringView text);
    void InsertAtCaret(QStringView text);
    // Replaces `from` to `to` by `text` as an edit of the operator's.
    void Edit(TTextPos from, TTextPos to, QStringView text, bool typing);
    static TTextPos EndOf(TTextPos at, QStringView text);

    std::deque<TLine> lines_;
    TTextPos caret_;
    TTextPos anchor_;
    std::deque<TEdit> undo_;  // the next step to take back last
    std::deque<TEdit> redo_;  // the next step to make again last
    bool typingGoesOn_ = false;  // no caret move since the last typed character
};

// The width of the character at `column`, or of the one before it: two for a surrogate pair.
int CharWidthAfter(QStringView line, int column);
int CharWidthBefore(QStringView line, int column);

}  // namespace window
