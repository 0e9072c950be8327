#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

namespace window {

// A multi-line text pane addressed by line index, as the results log needs it. Each "\r\n"
// starts a new line; so does a lone "\r" or "\n", so that the count of lines always matches what
// the pane shows.
//
// Adding a line to the document costs a layout of the lines in view, so appended lines are
// gathered and go into the document together, in one insert, at most every few milliseconds;
// they can be read and changed by index at once. Keeps no undo history.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);

    // Appends `text`; returns the index of the first line added.
    int AppendText(const QString& text);
    int LineCount() const { return shownLines_ + int(pending_.size()); }
    QString Line(int index) const;
    // Replaces line `index`; an index that names no line changes nothing. The line stays one
    // line: a break in `text` shows as a blank.
    void ReplaceLine(int index, const QString& text);
    void Clear();
    QStringList Lines() const;
    // Puts every line appended so far into the document now.
    void Flush();

private:
    QTimer refresh_;
    QStringList pending_;  // appended, not yet in the document
    int shownLines_ = 0;   // in the document; an empty pane holds no line
};

// `text` split into lines at each "\r\n", "\r" or "\n".
QStringList SplitLines(const QString& text);

}  // namespace window
