/*
 * Makes each log line one block of the document, so that a line index is a block number, and keeps
 * its own count because an empty document still has one block.
 */
#include "memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace app {

int TMemo::AppendText(const QString& text)
{
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    int first = lineCount_;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString& line : lines) {
        // The first line fills the block that is already there.
        if (lineCount_ > 0)
            cursor.insertBlock();
        cursor.insertText(line);
        ++lineCount_;
    }
    cursor.endEditBlock();
    if (maximumBlockCount() > 0)
        lineCount_ = document()->blockCount();  // the pane may have forgotten its oldest lines
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
    return first;
}

QString TMemo::Line(int index) const
{
    if (index < 0 || index >= lineCount_)
        return {};
    return document()->findBlockByNumber(index).text();
}

void TMemo::ReplaceLine(int index, const QString& text)
{
    if (index < 0 || index >= lineCount_)
        return;
    QTextCursor cursor(document()->findBlockByNumber(index));
    // The selection stops short of the block's end mark, so later lines keep their indexes. `text`
    // must hold no line break, which would add a block that lineCount_ misses.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

void TMemo::Clear()
{
    clear();
    lineCount_ = 0;
}

QStringList TMemo::Lines() const
{
    QStringList lines;
    for (int i = 0; i < lineCount_; ++i)
        lines << Line(i);
    return lines;
}

}  // namespace app
