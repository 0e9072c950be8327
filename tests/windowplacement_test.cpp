// Where the History window opens beside the station's window, at several screen sizes.
#include "historywindow.h"
#include "mainform.h"
#include "windowplacement.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using history::HistoryPlacement;

// Gives a control's rectangle in screen coordinates: its offset inside the form plus the station's
// top left. A control 10,20 into the form with the station at 1000,0 lies at 1010,20. The control
// must be a descendant of the form, as mapTo requires.
QRect On(const QWidget& control, const QWidget& form, QPoint at)
{
    return QRect(control.mapTo(&form, QPoint(0, 0)) + at, control.size());
}

TEST(HistoryPlacement, BesideTheStationWhenThereIsRoomElseNeverOverItsControls)
{
    window::TMainForm form;
    // Shown first, so that the sizes and positions read below are those of a window on display.
    form.show();
    const QSize wanted(980, 660);
    const QSize minimum(720, 420);
    struct TRow {
        const char* name;
        QRect screen;
        QPoint station;  // the station's window's top left
        bool clear;  // room to cover none of the station's window
    } const rows[] = {
        {"a wide screen: to the right", {0, 0, 1920, 1080}, {0, 0}, true},
        {"the issue's 1600 x 1000", {0, 0, 1600, 1000}, {2, 40}, true},
        {"a station at the right: to its left", {0, 0, 1920, 1080}, {1000, 0}, true},
        {"a tall screen: below", {0, 0, 1280, 1200}, {0, 0}, true},
        {"1280 x 1024: no room beside", {0, 0, 1280, 1024}, {100, 300}, false},
        {"1024 x 768", {0, 0, 1024, 768}, {0, 0}, false},
        {"a second screen to the right", {1920, 0, 1366, 768}, {1920, 0}, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The form itself is never moved; each row only pretends that it stands at the given
        // point.
        const QRect station(row.station, form.size());
        QList<QRect> controls;
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 form.PassFailLabel, form.TestNewButton, form.RunSingleTest, form.TestNumber, form.SerialLabel,
                 form.SerialEdit})
            controls << On(*control, form, row.station);
        const QRect place = HistoryPlacement(row.screen, station, controls, wanted, minimum);
        EXPECT_TRUE(row.screen.contains(place)) << "on the screen";
        // The minimum yields to a smaller screen. Every screen here is larger, so 720 and 420 are
        // the bounds that apply.
        EXPECT_GE(place.width(), std::min(minimum.width(), row.screen.width()));
        EXPECT_GE(place.height(), std::min(minimum.height(), row.screen.height()));
        // Checked both ways: a row marked false must overlap the station, so a place found clear
        // of it fails too.
        EXPECT_EQ(!place.intersects(station), row.clear);
        for (const QRect& control : controls)
            EXPECT_FALSE(place.intersects(control)) << "a control at " << control.x() << "," << control.y();
    }
}

}  // namespace
