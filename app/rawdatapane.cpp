#include "rawdatapane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace app {

namespace {

// How often gathered texts go into the document: often enough to look live.
constexpr int RefreshMs = 40;
// Gathered lines go in at once when there are this many: a few frames' dumps, so that putting
// them in (and forgetting as many old ones) keeps the window's pauses short.
constexpr int FlushLines = 4096;
// Lines kept in one paragraph: adding a paragraph costs far more than adding a line to one, and
// a paragraph that comes into view is laid out whole.
constexpr int LinesPerParagraph = 16;

int LinesIn(const QString& paragraph) { return int(paragraph.count(QChar::LineSeparator)) + 1; }

}  // namespace

TRawDataPane::TRawDataPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setUndoRedoEnabled(false);
    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] { Flush(); });
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        if (!appending_)
            countStale_ = true;
    });
}

void TRawDataPane::BreakLine()
{
    if (inParagraph_ >= LinesPerParagraph) {
        pending_ += QLatin1Char('\n');  // a new paragraph
        inParagraph_ = 0;
    } else {
        pending_ += QChar(QChar::LineSeparator);
    }
    ++inParagraph_;
    ++lineCount_;
    ++pendingLines_;
}

void TRawDataPane::AppendText(const QString& text)
{
    if (countStale_) {
        Flush();
        lineCount_ = CountLines();
        inParagraph_ = LinesInLastParagraph();
        countStale_ = false;
    }
    pending_.reserve(pending_.size() + text.size() + 1);
    if (lineCount_ > 0)
        BreakLine();
    else
        lineCount_ = inParagraph_ = 1;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n' && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            continue;
        pending_ += QStringView(text).sliced(from, i - from);
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;  // the pair breaks the line once
        BreakLine();
        from = i + 1;
    }
    pending_ += QStringView(text).sliced(from);
    if (pendingLines_ >= FlushLines)
        Flush();
    else if (!refresh_.isActive())
        refresh_.start();
}

void TRawDataPane::Flush()
{
    refresh_.stop();
    if (pending_.isEmpty() && !(maxLines_ > 0 && lineCount_ > maxLines_))
        return;
    appending_ = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();  // inside an edit block the cursor lays out no line on its way
    cursor.insertText(pending_);
    cursor.endEditBlock();
    pending_.clear();
    pendingLines_ = 0;
    if (maxLines_ > 0 && lineCount_ > maxLines_)
        ForgetOldestLines(lineCount_ - maxLines_);
    appending_ = false;
    // The view follows the newest line; the operator's text cursor stays where it was.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// One removal of one selection, which lays out no line: a block limit on the document, or a
// cursor moved line by line, would lay out every line it passes.
void TRawDataPane::ForgetOldestLines(int lines)
{
    int end = 0;
    int left = lines;
    for (QTextBlock block = document()->firstBlock(); block.isValid() && left > 0; block = block.next()) {
        const QString text = block.text();
        int inBlock = LinesIn(text);
        if (inBlock <= left && block.next().isValid()) {
            left -= inBlock;
            end = block.next().position();
            continue;
        }
        qsizetype at = -1;
        for (int n = 0; n < left && n < inBlock - 1; ++n)
            at = text.indexOf(QChar::LineSeparator, at + 1);
        end = block.position() + int(at) + 1;
        left = 0;
    }
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    lineCount_ -= lines - left;
    inParagraph_ = LinesInLastParagraph();
}

int TRawDataPane::LinesInLastParagraph() const
{
    return lineCount_ == 0 ? 0 : LinesIn(document()->lastBlock().text());
}

int TRawDataPane::CountLines() const
{
    int lines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next())
        lines += LinesIn(block.text());
    return lines == 1 && document()->isEmpty() ? 0 : lines;
}

int TRawDataPane::LineCount()
{
    Flush();
    return countStale_ ? CountLines() : lineCount_;
}

QStringList TRawDataPane::Lines()
{
    Flush();
    if (LineCount() == 0)
        return {};
    return toPlainText().split(QLatin1Char('\n'));
}

void TRawDataPane::Clear()
{
    refresh_.stop();
    pending_.clear();
    pendingLines_ = 0;
    appending_ = true;
    clear();
    appending_ = false;
    lineCount_ = inParagraph_ = 0;
    countStale_ = false;
}

}  // namespace app
