// Opens the station's window on the simulated bench that TOLVEX_SIM names, scans serials into it
// the way a barcode scanner does (the text, then Enter) and saves what the X server shows:
//   stationshot DATABASE OUTPUT.png SERIAL... NEXT
// Each SERIAL is tested in turn; NEXT is left typed in the field, as the next board's scan.
// scripts/station-screenshot.sh runs it under Xvfb for the picture in the documents.
#include "databaseaddress.h"
#include "mainform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: stationshot DATABASE OUTPUT.png SERIAL... NEXT\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    window::TMainForm form;
    form.UseDatabase(records::TDatabaseAddress::Parse(QString::fromLocal8Bit(argv[1])));
    form.move(0, 0);
    form.show();
    int status = 1;
    // Give the window manager-less X server time to map and paint the window, and detection
    // time to find the boards.
    constexpr int SettleMs = 1500;
    QTimer::singleShot(SettleMs, [&] {
        for (int i = 3; i + 1 < argc; ++i) {
            form.SerialEdit->setText(QString::fromLocal8Bit(argv[i]));
            emit form.SerialEdit->returnPressed();
        }
        form.SerialEdit->setText(QString::fromLocal8Bit(argv[argc - 1]));
        QTimer::singleShot(SettleMs, [&] {
            QPixmap shot = form.screen()->grabWindow(0, form.x(), form.y(), form.frameGeometry().width(),
                                                     form.frameGeometry().height());
            status = shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
            QApplication::quit();
        });
    });
    QApplication::exec();
    return status;
}
