#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace app {

// A multi-line text pane addressed by line index, as the results log needs it.
class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

    // Appends `text`, each "\r\n" starting a new line; returns the index of the first line added.
    int AppendText(const QString& text);
    int LineCount() const { return lineCount_; }
    QString Line(int index) const;
    // Replaces line `index`; an index that names no line changes nothing.
    void ReplaceLine(int index, const QString& text);
    void Clear();
    QStringList Lines() const;

private:
    int lineCount_ = 0;  // an empty pane holds no line, one holding an empty line holds one
};

}  // namespace app
