#include "rawdatapane.h"

#include <QAccessible>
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
const QKeySequence Undo(Qt::CTRL | Qt::Key_Z);
const QKeySequence RedoShiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
const QKeySequence RedoY(Qt::CTRL | Qt::Key_Y);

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

// Each row edits "Memo1\r\nabc def\r\nxyz" from the start, presses `undo` and checks, then `redo`.
TEST(RawDataPane, CtrlZTakesBackTheOperatorsEditsAndNotTheStationsLines)
{
    const QStringList original = {"Memo1", "abc def", "xyz"};
    struct TRow {
        const char* name;
        std::function<void(TShownPane&)> edit;
        QStringList edited;
        std::vector<QKeySequence> undo;
        QStringList undone;
        std::vector<QKeySequence> redo;
    };
    const TRow rows[] = {
        {"typing is one step, redone by Ctrl+Shift+Z", [](TShownPane& p) { p.Type("hi "); },
         {"hi Memo1", "abc def", "xyz"}, {Undo}, original, {RedoShiftZ}},
        {"each kind of edit is a step of its own, redone by Ctrl+Y",
         [](TShownPane& p) {
             p.Type("ab");
             p.Keys({Enter, Backspace, Backspace});
             p.Type("c");
         },
         {"acMemo1", "abc def", "xyz"}, {Undo, Undo, Undo}, {"ab", "Memo1", "abc def", "xyz"}, {RedoY, RedoY, RedoY}},
        {"a moved caret starts a new step", [](TShownPane& p) {
             p.Type("x");
             p.Keys({Down, Home});
             p.Type("y");
         },
         {"xMemo1", "yabc def", "xyz"}, {Undo}, {"xMemo1", "abc def", "xyz"}, {RedoY}},
        {"deleting a selection over lines, and the selection comes back",
         [](TShownPane& p) { p.Keys({Right, ShiftDown, QKeySequence::Delete}); }, {"Mbc def", "xyz"}, {Undo},
         original, {RedoY}},
        {"a paste", [](TShownPane& p) {
             QApplication::clipboard()->setText("one\ntwo");
             p.Keys({QKeySequence::MoveToEndOfDocument, QKeySequence::Paste});
         },
         {"Memo1", "abc def", "xyzone", "two"}, {Undo}, original, {RedoY}},
        {"undo beyond the history changes nothing", [](TShownPane& p) { p.Type("z"); },
         {"zMemo1", "abc def", "xyz"}, {Undo, Undo, Undo}, original, {RedoY, RedoY}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TShownPane shown("Memo1\r\nabc def\r\nxyz");
        row.edit(shown);
        ASSERT_EQ(shown.Pane.Lines(), row.edited);
        for (const QKeySequence& key : row.undo)
            shown.Keys({key});
        EXPECT_EQ(shown.Pane.Lines(), row.undone);
        for (const QKeySequence& key : row.redo)
            shown.Keys({key});
        EXPECT_EQ(shown.Pane.Lines(), row.edited);

        // The station's lines in between are no edit: undoing everything leaves them.
        shown.Pane.AppendText("dump 1\r\ndump 2");
        for (int i = 0; i < 6; ++i)
            shown.Keys({Undo});
        EXPECT_EQ(shown.Pane.Lines(), original + QStringList({"dump 1", "dump 2"}));
    }
}

// The oldest lines forgotten take with them the steps that touched them and every step before;
// steps on lines that stay keep working.
TEST(RawDataPane, ForgottenLinesTakeTheirUndoStepsWithThem)
{
    TShownPane shown("one\r\ntwo\r\nthree");
    shown.Pane.SetMaxLines(4);
    shown.Type("1");                                   // on "one"
    shown.Keys({Down, Down, End});
    shown.Type("3");                                   // on "three"
    shown.Pane.AppendText("four\r\nfive");             // forgets "1one"
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"two", "three3", "four", "five"}));
    shown.Keys({Undo});
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"two", "three", "four", "five"}));
    shown.Keys({Undo});  // the step on the forgotten line is gone
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"two", "three", "four", "five"}));
    shown.Keys({RedoY});
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"two", "three3", "four", "five"}));
}

// What a screen reader or a UI automation tool reads and does through Qt's text interfaces.
TEST(RawDataPane, AccessibilityToolsReadTheTextTheCaretAndTheSelection)
{
    TShownPane shown("Memo1\r\nabc def\r\nxyz");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.Pane);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().multiLine);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 17);
    EXPECT_EQ(text->text(0, 17), "Memo1\nabc def\nxyz");
    EXPECT_EQ(text->text(6, 9), "abc");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Memo1\nabc def\nxyz");

    // The caret as the operator moves it, and a selection made by keys.
    shown.Keys({Down, NextWord});
    EXPECT_EQ(text->cursorPosition(), 10);
    shown.Keys({SelectNextWord});
    int start = -1;
    int end = -1;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), "def");

    // A selection the tool makes is the pane's: typing replaces it.
    text->setSelection(0, 6, 9);
    shown.Type("ABC");
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"Memo1", "ABC def", "xyz"}));
    EXPECT_EQ(text->cursorPosition(), 9);
    EXPECT_EQ(text->selectionCount(), 0);

    // Where a character shows, and back.
    const QRect first = text->characterRect(0);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(QPoint(first.left(), first.center().y())), 0);

    // The tool's edits are the operator's: Ctrl+Z takes them back.
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    editable->insertText(17, "!");
    editable->deleteText(0, 6);
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"ABC def", "xyz!"}));
    shown.Keys({Undo, Undo});
    EXPECT_EQ(shown.Pane.Lines(), QStringList({"Memo1", "ABC def", "xyz"}));
}

}  // namespace
