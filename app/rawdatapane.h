#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace app {

// The raw-data pane: an editable text pane that texts are appended to, each "\r\n", "\r" or "\n"
// starting a new line, and that forgets its oldest lines beyond a limit.
//
// Adding text to the document and laying out the lines that come into view cost far more than
// the text itself, so appended texts are gathered and go into the document together, in one
// insert, at most every RefreshMs, or sooner once a few frames' dumps have gathered. Lines are
// kept a few to a paragraph, parted by line separators: they show and copy as the same lines,
// and a paragraph costs far more to add than its text.
class TRawDataPane : public QPlainTextEdit {
public:
    explicit TRawDataPane(QWidget* parent = nullptr);

    // Appends `text` below the last line.
    void AppendText(const QString& text);
    // Puts every text appended so far into the document now.
    void Flush();
    int LineCount();
    QStringList Lines();
    void Clear();
    // Beyond `lines` lines (0: no limit) the pane forgets its oldest lines.
    void SetMaxLines(int lines) { maxLines_ = lines; }

private:
    void BreakLine();
    void ForgetOldestLines(int lines);
    int LinesInLastParagraph() const;
    int CountLines() const;

    QString pending_;           // appended, not yet in the document
    QTimer refresh_;
    int lineCount_ = 0;         // with the pending lines; an empty pane holds no line
    int inParagraph_ = 0;       // lines in the last paragraph, with the pending ones
    int pendingLines_ = 0;      // line breaks gathered since the last flush
    bool countStale_ = false;   // the operator has edited the pane since it was counted
    bool appending_ = false;
    int maxLines_ = 0;
};

}  // namespace app
