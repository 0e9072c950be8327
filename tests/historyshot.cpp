// Opens the History window on a results database and saves what the X server shows of it:
//   historyshot DATABASE OUTPUT.png [bits]
// With "bits" the lower pane shows the failing bits instead of the yield chart.
// scripts/history-screenshot.sh runs it under Xvfb for the picture in the documents.
#include "databaseaddress.h"
#include "historywindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && QByteArray(argv[3]) == "bits")) {
        std::fputs("usage: historyshot DATABASE OUTPUT.png [bits]\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    history::THistoryWindow window(records::TDatabaseAddress::Parse(QString::fromLocal8Bit(argv[1])));
    // A hidden window reads nothing: it is shown first, and refreshes as it is.
    window.move(0, 0);
    window.show();
    QEventLoop wait;
    QObject::connect(&window, &history::THistoryWindow::Refreshed, &wait, &QEventLoop::quit);
    window.Refresh();
    wait.exec();
    if (window.findChild<QTableView*>("Runs")->model()->rowCount() > 0) {
        window.findChild<QTableView*>("Runs")->selectRow(0);
        QObject::connect(&window, &history::THistoryWindow::LogShown, &wait, &QEventLoop::quit);
        window.ShowRunLog(0);
        wait.exec();
    }
    if (argc == 4)
        window.findChild<QTabWidget*>("Views")->setCurrentWidget(window.findChild<QTableWidget*>("BitsTable"));
    int status = 1;
    // Give the window manager-less X server time to map and paint the window.
    constexpr int SettleMs = 1500;
    QTimer::singleShot(SettleMs, [&] {
        QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                                                   window.frameGeometry().height());
        status = shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
