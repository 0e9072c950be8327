/*
 * Appended text is split into lines that wait in `pending_` until a single-shot timer or a direct
 * `Flush()` moves them into the document in one insert. A line index runs over the document's
 * lines first and then over the waiting ones, so reading and replacing choose a side by comparing
 * it with `shownLines_`. That count must change together with the document and `pending_`, or
 * later indexes name the wrong line.
 */
#include "memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace window {

namespace {

// How often gathered lines go into the document: often enough to look live.
constexpr int RefreshMs = 40;

}  // namespace

// Text after the last break is a line too, even when empty: "a\r\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.sliced(from, i - from);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;  // the pair breaks the line once
        from = i + 1;
    }
    lines << text.sliced(from);
    return lines;
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setUndoRedoEnabled(false);
    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] { Flush(); });
}

int TMemo::AppendText(const QString& text)
{
    int first = LineCount();
    pending_ << SplitLines(text);
    // A running timer is not restarted, so steady appends cannot keep putting the flush off.
    if (!refresh_.isActive())
        refresh_.start();
    return first;
}

void TMemo::Flush()
{
    refresh_.stop();
    if (pending_.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Inside an edit block the cursor lays out no line on its way. Text from the lines may hold
    // no break any more, so the document gains exactly one paragraph per line.
    cursor.beginEditBlock();
    // An empty document already has one paragraph, so the first batch goes in without a leading
    // break.
    cursor.insertText((shownLines_ > 0 ? QStringLiteral("\n") : QString()) + pending_.join(QLatin1Char('\n')));
    cursor.endEditBlock();
    shownLines_ += int(pending_.size());
    pending_.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString TMemo::Line(int index) const
{
    if (index < 0 || index >= LineCount())
        return {};
    if (index >= shownLines_)
        return pending_[index - shownLines_];
    return document()->findBlockByNumber(index).text();
}

void TMemo::ReplaceLine(int index, const QString& replacement)
{
    if (index < 0 || index >= LineCount())
        return;
    QString text = replacement;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (index >= shownLines_) {
        pending_[index - shownLines_] = text;
        return;
    }
    QTextCursor cursor(document()->findBlockByNumber(index));
    cursor.beginEditBlock();
    // The selection stops short of the paragraph's end mark, so the number of paragraphs stays the
    // same.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void TMemo::Clear()
{
    refresh_.stop();
    pending_.clear();
    clear();
    shownLines_ = 0;
}

QStringList TMemo::Lines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    // The count also stops the loop in an empty pane, whose document still has one block.
    for (QTextBlock block = document()->firstBlock(); block.isValid() && lines.size() < shownLines_;
         block = block.next())
        lines << block.text();
    return lines + pending_;
}

}  // namespace window
