#include "memo.h"
#include "rawdatapane.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "stationfixture.h"

namespace {

// What a pane must show for these texts appended one after the other: every "\r\n", lone "\r"
// and lone "\n" breaks a line.
QStringList ExpectedLines(const QStringList& texts)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    for (const QString& text : texts)
        lines << text.split(lineBreak);
    return lines;
}

const QStringList Texts = {
    "Overall: ", "", "\r\nTest 2 => plan.", "a\r\nb\r\n", "lone\nfeed", "lone\rreturn",
    "\n\r", "\r\r\n\n", "mixed\r\n\n\rend", "tail\n",
};

TEST(Memo, EveryKindOfLineBreakKeepsTheCountInStepWithThePane)
{
    window::TMemo memo;
    QStringList appended;
    for (const QString& text : Texts) {
        SCOPED_TRACE(text.toStdString());
        int before = memo.LineCount();
        EXPECT_EQ(memo.AppendText(text), before);
        appended << text;
        const QStringList expected = ExpectedLines(appended);
        EXPECT_EQ(memo.LineCount(), expected.size());
        EXPECT_EQ(memo.Lines(), expected);
        // Lines still gathered and lines already in the document read back alike.
        memo.Flush();
        EXPECT_EQ(memo.Lines(), expected);
        EXPECT_EQ(memo.toPlainText(), expected.join('\n'));  // what the operator sees
    }
}

TEST(Memo, AVerdictLandsOnItsLineAfterLoneBreaksWhetherShownYetOrNot)
{
    window::TMemo memo;
    memo.AppendText("library says\nhello\rthere");
    int shown = memo.AppendText("Basic Config: ");
    memo.Flush();
    memo.AppendText("a\rb");
    int pending = memo.AppendText("Slow DIO: ");
    memo.ReplaceLine(shown, memo.Line(shown) + "PASS");
    memo.ReplaceLine(pending, memo.Line(pending) + "FAIL");
    memo.ReplaceLine(0, "one\r\nline");  // a replacement stays one line
    memo.ReplaceLine(memo.LineCount(), "names no line");
    const QStringList expected = {"one  line", "hello", "there", "Basic Config: PASS", "a", "b", "Slow DIO: FAIL"};
    EXPECT_EQ(memo.Lines(), expected);
    memo.Flush();
    EXPECT_EQ(memo.toPlainText(), expected.join('\n'));

    memo.Clear();
    EXPECT_EQ(memo.LineCount(), 0);
    EXPECT_EQ(memo.AppendText(""), 0);
    EXPECT_EQ(memo.Lines(), QStringList({""}));
}

TEST(RawDataPane, EveryKindOfLineBreakKeepsTheCountInStepWithThePane)
{
    window::TRawDataPane pane;
    QStringList appended;
    for (const QString& text : Texts + Texts) {
        SCOPED_TRACE(text.toStdString());
        pane.AppendText(text);
        appended << text;
        const QStringList expected = ExpectedLines(appended);
        EXPECT_EQ(pane.LineCount(), expected.size());
        EXPECT_EQ(pane.Lines(), expected);
    }
}

// Dumps of many sizes, some longer than the limit itself, into a pane that keeps 40 lines.
TEST(RawDataPane, KeepsExactlyTheNewestLinesBeyondItsLimit)
{
    constexpr int MaxLines = 40;
    window::TRawDataPane pane;
    pane.SetMaxLines(MaxLines);
    pane.AppendText("Memo1");
    QStringList appended = {"Memo1"};
    int n = 0;
    for (int size : {3, 17, 1, 39, 40, 41, 100, 16, 15, 2}) {
        SCOPED_TRACE(size);
        QString dump = QStringLiteral("frame %1").arg(size);
        for (int i = 0; i < size; ++i)
            dump += QStringLiteral("\r\nword %1").arg(n++);
        pane.AppendText(dump);
        appended << dump;
        const QStringList all = ExpectedLines(appended);
        EXPECT_EQ(pane.Lines(), all.mid(std::max<qsizetype>(0, all.size() - MaxLines)));
        EXPECT_EQ(pane.LineCount(), std::min<qsizetype>(all.size(), MaxLines));
    }
}

}  // namespace
