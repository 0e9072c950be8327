#include "rawdatapane.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A shown pane with the focus, as the operator finds it.
class TShownPane {
public:
    explicit TShownPane(const QString& text, QSize size = {200, 120})
    {
        Pane.resize(size);
        Pane.show();
        Pane.activateWindow();
        Pane.setFocus();
        Pane.AppendText(text);
        Pane.Flush();
    }

    void Keys(std::initializer_list<QKeySequence> keys)
    {
        for (const QKeySequence& key : keys)
            QTest::keySequence(&Pane, key);
    }
    void Type(const QString& text) { QTest::keyClicks(&Pane, text); }

    window::TRawDataPane Pane;
};

const QKeySequence Enter(Qt::Key_Return);
const QKeySequence Backspace(Qt::Key_Backspace);
const QKeySequence Right(Qt::Key_Right);
const QKeySequence Down(Qt::Key_Down);
const QKeySequence Home(Qt::Key_Home);
const QKeySequence End(Qt::Key_End);
const QKeySequence ShiftDown(Qt::SHIFT | Qt::Key_Down);
const QKeySequence SelectNextWord(Qt::CTRL | Qt::SHIFT | Qt::Key_Right);
const QKeySequence NextWord(Qt::CTRL | Qt::Key_Right);

// The operator's edits, each from the caret at the start of "Memo1\r\nabc def\r\nxyz".
TEST(RawDataPane, TheOperatorEditsLikeInAnyTextPane)
{
    struct TRow {
        const char* name;
        std::function<void(TShownPane&)> edit;
        QStringList lines;
    };
    const TRow rows[] = {
        {"typing", [](TShownPane& p) { p.Type("hi "); }, {"hi Memo1", "abc def", "xyz"}},
        {"Enter splits a line", [](TShownPane& p) { p.Keys({Right, Right, Enter}); }, {"Me", "mo1", "abc def", "xyz"}},
        {"Backspace at a line's start joins it to the line above",
         [](TShownPane& p) { p.Keys({Down, Home, Backspace}); }, {"Memo1abc def", "xyz"}},
        {"Delete at a line's end joins the next line",
         [](TShownPane& p) { p.Keys({End, QKeySequence::Delete}); }, {"Memo1abc def", "xyz"}},
        {"typing replaces a selection over a line break",
         [](TShownPane& p) {
             p.Keys({ShiftDown});
             p.Type("Z");
         },
         {"Zabc def", "xyz"}},
        {"by word", [](TShownPane& p) {
             p.Keys({Down, NextWord});
             p.Type("_");
         },
         {"Memo1", "abc _def", "xyz"}},
        {"select all and delete", [](TShownPane& p) { p.Keys({QKeySequence::SelectAll, QKeySequence::Delete}); },
         {""}},
        {"cut and paste", [](TShownPane& p) {
             p.Keys({Down, SelectNextWord, QKeySequence::Cut, QKeySequence::MoveToEndOfDocument, QKeySequence::Paste});
         },
         {"Memo1", "def", "xyzabc "}},
        {"pasting several lines", [](TShownPane& p) {
             QApplication::clipboard()->setText("one\ntwo\r\nthree");
             p.Keys({Right, QKeySequence::Paste});
         },
         {"Mone", "two", "threeemo1", "abc def", "xyz"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TShownPane shown("Memo1\r\nabc def\r\nxyz");
        row.edit(shown);
        EXPECT_EQ(shown.Pane.Lines(), row.lines);
        EXPECT_EQ(shown.Pane.LineCount(), row.lines.size());
    }
}

// A line or paragraph separator would start a new line on the screen; it does in the count too.
TEST(RawDataPane, UnicodeSeparatorsBreakLinesAsTheyShow)
{
    window::TRawDataPane pane;
    pane.AppendText(QStringLiteral("a\u2028b\u2029c\r\n\u2028"));
    EXPECT_EQ(pane.Lines(), QStringList({"a", "b", "c", "", ""}));
}

TEST(RawDataPane, AnEmptyPaneTakesKeysAndClicks)
{
    TShownPane shown("");
    shown.Pane.Clear();
    shown.Keys({Down, QKeySequence(Qt::Key_Up), Right, End, Backspace, QKeySequence::Delete});
    QTest::mouseClick(shown.Pane.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(shown.Pane.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    shown.Type("typed");
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"typed"}));
}

// Appends and the oldest lines forgotten move the text under the caret, not the caret's text.
TEST(RawDataPane, TheCaretStaysOnItsLineWhileLinesComeAndGo)
{
    TShownPane shown("one\r\ntwo\r\nthree");
    shown.Pane.SetMaxLines(4);
    shown.Keys({Down, End});
    shown.Pane.AppendText("four\r\nfive");  // forgets "one"
    shown.Type("!");
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"two!", "three", "four", "five"}));

    shown.Pane.AppendText("six\r\nseven");  // forgets the caret's line too
    shown.Type("?");
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"?four", "five", "six", "seven"}));
}

TEST(RawDataPane, TheViewFollowsTheNewestLineAndWrapsLongOnes)
{
    TShownPane shown("Memo1");
    for (int i = 0; i < 100; ++i)
        shown.Pane.AppendText(QStringLiteral("line %1").arg(i));
    shown.Pane.Flush();
    const int shortLines = shown.Pane.VisibleLineCount();
    EXPECT_GT(shortLines, 3);
    EXPECT_EQ(shown.Pane.FirstVisibleLine() + shortLines, shown.Pane.LineCount());

    shown.Pane.AppendText(QString(100, QLatin1Char('x')));
    shown.Pane.Flush();
    EXPECT_LT(shown.Pane.VisibleLineCount(), shortLines - 2);  // the long line takes several rows
    EXPECT_EQ(shown.Pane.FirstVisibleLine() + shown.Pane.VisibleLineCount(), shown.Pane.LineCount());

    // The operator's caret brings its line back into view.
    shown.Keys({QKeySequence::MoveToStartOfDocument});
    EXPECT_EQ(shown.Pane.FirstVisibleLine(), 0);
    shown.Type("*");
    EXPECT_EQ(shown.Pane.Lines().front(), "*Memo1");
}

// Up and Down go by rows on the screen: a wrapped line has several.
TEST(RawDataPane, DownGoesToTheNextRowOfAWrappedLine)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    TShownPane shown(words + "\r\nnext", {120, 200});
    shown.Keys({QKeySequence::MoveToStartOfDocument, Down});
    shown.Type("^");
    const QStringList lines = shown.Pane.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], "next");
    EXPECT_GT(lines[0].indexOf('^'), 0);
    EXPECT_EQ(QString(lines[0]).remove('^'), words);
}

TEST(RawDataPane, AClickPutsTheCaretWhereItLands)
{
    TShownPane shown("aaaa\r\nbbbb\r\ncccc");
    shown.Pane.verticalScrollBar()->setValue(0);
    const int row = shown.Pane.fontMetrics().lineSpacing();
    QTest::mouseClick(shown.Pane.viewport(), Qt::LeftButton, {}, QPoint(1, row + row / 2 + 4));
    shown.Type("X");
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"aaaa", "Xbbbb", "cccc"}));
}

}  // namespace
