#include "stationfixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

namespace {

using tests::TStationFixture;

TEST(MainWindow, StartsUpAsDesigned)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    // Before any event is handled: the first detection pass prints the plan.
    EXPECT_TRUE(form.ResultMemo->Lines().isEmpty());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.windowTitle(), "Brisca Fast Production Test");
    EXPECT_EQ(form.width(), 883);
    // The status line lies below the designed panes, which keep their height.
    EXPECT_EQ(form.ResultMemo->height(), 394);
    // Below them, under the serial field the board under test, then the status line, and the
    // History button at the row's right end.
    EXPECT_EQ(form.RunBoardLine->geometry(), QRect(0, 394, 193, form.height() - 394));
    EXPECT_EQ(form.StatusLine->geometry(), QRect(193, 394, form.HistoryButton->x() - 193, form.height() - 394));
    EXPECT_EQ(form.HistoryButton->geometry().right(), 882);
    EXPECT_TRUE(form.StoreLine->isHidden());
    EXPECT_EQ(form.StatusLine->text(), "");
    EXPECT_EQ(form.Memo1->Lines(), QStringList({"Memo1"}));
    EXPECT_TRUE(form.ResultMemo->isReadOnly());
    EXPECT_EQ(form.PassFailLabel->font().pointSize(), 16);
    EXPECT_EQ(form.Label4->text(), "1 MHz");
    EXPECT_TRUE(form.TestOldButton->isHidden());
    EXPECT_EQ(form.TestNumber->maximum(), 3);
    EXPECT_EQ(form.TrackBar1->maximum(), 40);
    EXPECT_EQ(form.PerfFrequency() > 0, true);

    // Down Panel1: detection, banner, the full-run button, then the instructions panel.
    EXPECT_EQ(form.DetectGroup->geometry(), QRect(0, 0, 193, 105));
    EXPECT_EQ(form.PassFailLabel->geometry(), QRect(0, 105, 193, 33));
    EXPECT_EQ(form.TestNewButton->geometry(), QRect(0, 138, 193, 25));
    EXPECT_EQ(form.BlurbPanel->geometry(), QRect(0, 163, 193, form.Panel1->height() - 163));
    EXPECT_EQ(form.BlurbLabel->geometry(),
              QRect(8, 8, form.BlurbPanel->width() - 16, form.BlurbPanel->height() - 16));
    EXPECT_TRUE(form.BlurbLabel->text().startsWith("Plug in the reference board"));
    EXPECT_EQ(form.RunSingleTest->geometry(), QRect(8, 344, 161, 25));
    // The serial field below it, in room no other control uses.
    EXPECT_EQ(form.SerialEdit->geometry(), QRect(50, 370, 135, 22));
    EXPECT_EQ(form.SerialLabel->text(), "&Serial:");
    EXPECT_TRUE(form.NoticeLine->isHidden());
}

TEST(MainWindow, OnlyRawDataPaneWidensAndEverythingSpansTheHeight)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    // Before any event is handled: the first detection pass prints the plan.
    EXPECT_TRUE(form.ResultMemo->Lines().isEmpty());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (QSize size : {QSize(883, 394 + form.StatusLine->height()), QSize(1400, 700), form.minimumSize()}) {
        SCOPED_TRACE(size.width());
        form.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Panel1->width(), 193);
        EXPECT_EQ(form.ResultMemo->width(), 488);
        EXPECT_EQ(form.ResultMemo->x(), 193);
        EXPECT_EQ(form.Memo1->x(), 681);
        EXPECT_EQ(form.Memo1->width(), std::max(0, form.width() - 681));
        EXPECT_EQ(form.ResultMemo->height(), form.height() - form.StatusLine->height());
        EXPECT_EQ(form.StatusLine->y(), form.ResultMemo->height());
        EXPECT_EQ(form.BlurbLabel->height(), form.BlurbPanel->height() - 16);
    }
}

TEST(MainWindow, AltCPressesTheCurrentBoardButton)
{
    TStationFixture station("board 0 reference\nboard 1 test\n");
    window::TMainForm& form = station.Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    station.Detect();
    ASSERT_EQ(form.TestNewButton->shortcut(), QKeySequence("Alt+C"));
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &form, Qt::Key_C, Qt::AltModifier);
    // A mnemonic animates the button before it clicks. The bound only stops a run that never
    // comes: on a busy machine a whole run may take seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return station.Log().value(0) == "Overall: PASS"; }, 60000));
}

TEST(MainWindow, TabGoesThroughTheControlsInTheDesignedOrder)
{
    TStationFixture station("board 0 reference\nboard 1 test\n");
    window::TMainForm& form = station.Form();
    station.Detect();  // the full-run button takes focus only while it is enabled
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.ResultMemo->setFocus();
    ASSERT_TRUE(form.ResultMemo->hasFocus());

    // The spin box hands its focus to its line edit.
    auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus && qobject_cast<QSpinBox*>(focus->parentWidget()) ? focus->parentWidget() : focus;
    };
    const QWidget* expected[] = {form.TrackBar1, form.TestNewButton, form.RunSingleTest, form.TestNumber,
                                 form.SerialEdit, form.Memo1, form.ResultMemo};
    const QStringList rawData = form.Memo1->Lines();
    for (const QWidget* widget : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), widget) << widget->metaObject()->className();
    }
    EXPECT_EQ(form.Memo1->Lines(), rawData);  // the Tab went on, not into the pane
}

// Every control whole inside the window and inside each of its parents, and no two of them over
// each other beyond what the designed size already has (RunSingleTest hides Label3; BlurbLabel is
// a background, of which only its text counts).
TEST(MainWindow, AtItsMinimumSizeEveryControlShowsWhole)
{
    TStationFixture station("");
    window::TMainForm& form = station.Form();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const std::pair<QWidget*, const char*> controls[] = {
        {form.Label1, "Label1"}, {form.DetRefLabel, "DetRefLabel"}, {form.Label2, "Label2"},
        {form.DetTestLabel, "DetTestLabel"}, {form.PassFailLabel, "PassFailLabel"},
        {form.TestNewButton, "TestNewButton"}, {form.Label4, "Label4"}, {form.TrackBar1, "TrackBar1"},
        {form.Label3, "Label3"}, {form.TestNumber, "TestNumber"}, {form.RunSingleTest, "RunSingleTest"},
        {form.ResultMemo, "ResultMemo"}, {form.Memo1, "Memo1"}, {form.StatusLine, "StatusLine"}};
    auto inWindow = [&form](const QWidget* control) {
        return QRect(control->mapTo(&form, QPoint(0, 0)), control->size());
    };
    // The instructions as they are drawn: centred in their label, and the slider's own drawing.
    auto instructions = [&] {
        const QRect label = inWindow(form.BlurbLabel);
        const int height = form.BlurbLabel->heightForWidth(label.width());
        return QRect(label.x(), label.y() + (label.height() - height) / 2, label.width(), height);
    };
    auto slider = [&] { return QRect(inWindow(form.TrackBar1).topLeft(), form.TrackBar1->sizeHint()); };
    auto overlaps = [&] {
        QStringList pairs;
        for (size_t i = 0; i < std::size(controls); ++i)
            for (size_t j = i + 1; j < std::size(controls); ++j)
                if (inWindow(controls[i].first).intersects(inWindow(controls[j].first)))
                    pairs << QString(controls[i].second) + "/" + controls[j].second;
        pairs.sort();
        return pairs;
    };
    const QStringList designed = overlaps();
    EXPECT_EQ(designed.size(), 1) << designed.join(' ').toStdString();

    form.resize(300, 200);
    QCoreApplication::processEvents();
    ASSERT_EQ(form.size(), form.minimumSize());
    EXPECT_LT(form.width(), 883);
    for (const auto& [control, name] : controls) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(control->isVisible());
        EXPECT_GT(control->width(), 0);
        for (QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            const QRect parentRect = parent == &form ? form.rect() : inWindow(parent);
            EXPECT_TRUE(parentRect.contains(inWindow(control))) << parent->metaObject()->className();
        }
    }
    EXPECT_EQ(overlaps(), designed);
    EXPECT_FALSE(instructions().intersects(slider()));
    EXPECT_GE(form.Memo1->width(), form.Memo1->WidthForColumns(24));
}

}  // namespace

namespace {

using tests::TStationFixture;

// The station as the line uses it: a barcode scanner types the serial and ends it with Enter.
TEST(MainWindow, AScanEndedWithEnterTestsTheBoardAndReadiesTheFieldForTheNext)
{
    QTemporaryDir dir;
    TStationFixture station("board 0 reference\nboard 1 test\n");
    window::TMainForm& form = station.Form();
    form.UseDatabase(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    station.Detect();
    form.ResultMemo->setFocus();
    QTest::keyClick(form.ResultMemo, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(form.SerialEdit->hasFocus());

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::keyClicks(QApplication::focusWidget(), " 4711-A ");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(station.Log().value(0), "Overall: PASS");
        const records::TRunRecord& run = form.RunKeeper().LastRecord();
        EXPECT_GT(run.Id, 0);
        EXPECT_EQ(run.Serial, "4711-A");
        EXPECT_EQ(run.Attempt, attempt);
        EXPECT_EQ(form.SerialEdit->text(), "");
        EXPECT_TRUE(form.SerialEdit->hasFocus());
    }
    EXPECT_TRUE(form.NoticeLine->isHidden());
    // The button tests a board without a serial, recorded as such.
    station.Click(form.TestNewButton);
    EXPECT_EQ(form.RunKeeper().LastRecord().Serial, "");
    EXPECT_EQ(form.RunKeeper().LastRecord().Attempt, 0);
}

// The next board's barcode scanned while a board is tested, as on the line: the scanner types into
// whatever has the focus and ends with Enter. Nothing is glued to the serial under test, no
// second run starts, and the next serial waits in the field.
TEST(MainWindow, AScanDuringARunWaitsForTheNextBoard)
{
    QTemporaryDir dir;
    TStationFixture station("timing realistic\nboard 0 reference\nboard 1 test\n");
    window::TMainForm& form = station.Form();
    form.UseDatabase(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    station.Detect();
    form.SerialEdit->setFocus();

    QString shownDuringRun;
    bool fieldEmptyAtStart = false;
    bool focusKept = false;
    QTimer scanner;
    scanner.setInterval(1);
    QObject::connect(&scanner, &QTimer::timeout, &form, [&] {
        // At the first event the window handles during the run (the fast tests handle them
        // throughout). Not by the status line's step: it is published every 50 ms at most, and
        // a loaded machine may never show the fast tests' few milliseconds.
        if (!form.RunInProgress())
            return;
        scanner.stop();
        shownDuringRun = form.RunBoardLine->text();
        fieldEmptyAtStart = form.SerialEdit->text().isEmpty();
        focusKept = QApplication::focusWidget() == form.SerialEdit;
        QTest::keyClicks(QApplication::focusWidget(), "EARLY-B");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    scanner.start();
    QTest::keyClicks(form.SerialEdit, "EARLY-A");
    QTest::keyClick(form.SerialEdit, Qt::Key_Return);  // returns when the run is over
    scanner.stop();

    EXPECT_EQ(shownDuringRun, "Testing EARLY-A");
    EXPECT_TRUE(fieldEmptyAtStart);
    EXPECT_TRUE(focusKept);
    const records::TRunRecord& run = form.RunKeeper().LastRecord();
    EXPECT_EQ(run.Id, 1);
    EXPECT_EQ(run.Serial, "EARLY-A");
    EXPECT_EQ(run.Outcome, records::OutcomePass);
    EXPECT_EQ(form.SerialEdit->text(), "EARLY-B");
    EXPECT_EQ(form.RunBoardLine->text(), "EARLY-A: run 1");
    EXPECT_FALSE(form.NoticeLine->isHidden());
    EXPECT_TRUE(form.NoticeLine->text().startsWith("Swap the board, then press Enter"));
    // Whatever the run left queued is handled: still no second run.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(form.RunInProgress());
    EXPECT_EQ(form.RunKeeper().LastRecord().Id, 1);
    EXPECT_EQ(form.SerialEdit->text(), "EARLY-B");

    // The operator swaps the board and presses Enter: the waiting serial is tested.
    QTest::keyClick(form.SerialEdit, Qt::Key_Return);
    EXPECT_EQ(form.RunKeeper().LastRecord().Id, 2);
    EXPECT_EQ(form.RunKeeper().LastRecord().Serial, "EARLY-B");
    EXPECT_EQ(form.RunBoardLine->text(), "EARLY-B: run 2");
    EXPECT_TRUE(form.NoticeLine->isHidden());
}

TEST(MainWindow, ARefusedSerialSaysWhyBesideTheFieldAndStartsNothing)
{
    struct TRow {
        const char* name;
        QString typed;
        bool required;
        bool byButton;
        const char* message;
    } rows[] = {
        {"only blanks", "   ", false, false, "A serial number cannot be blank."},
        {"too long", QString(65, QLatin1Char('9')), false, false,
         "A serial number may be at most 64 characters long, not 65."},
        {"a control character", "47\a11", false, true,
         "A serial number may hold printable characters only, no control characters."},
        {"none where one is required", "", true, false, "A serial number is required: scan the board's barcode first."},
        {"none where one is required, by the button", "", true, true,
         "A serial number is required: scan the board's barcode first."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        TStationFixture station("board 0 reference\nboard 1 test\n");
        window::TMainForm& form = station.Form();
        form.UseDatabase(records::TDatabaseAddress::Parse(dir.filePath("results.sqlite")));
        form.SetRequireSerial(row.required);
        station.Detect();
        const QStringList plan = station.Log();
        form.SerialEdit->setText(row.typed);
        if (row.byButton)
            station.Click(form.TestNewButton);
        else
            QTest::keyClick(form.SerialEdit, Qt::Key_Return);
        EXPECT_EQ(station.Log(), plan);  // the results log as it was: no run, no message
        EXPECT_EQ(form.PassFailState(), procedures::pfBlank);
        EXPECT_EQ(form.RunKeeper().LastRecord().Id, 0);
        EXPECT_FALSE(form.NoticeLine->isHidden());
        EXPECT_EQ(form.NoticeLine->text(), row.message);
        EXPECT_EQ(form.SerialEdit->text(), row.typed);  // kept to be corrected, never cut short
    }
}

}  // namespace
