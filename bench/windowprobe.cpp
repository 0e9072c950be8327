// How long the History window takes to open on a store, as the station opens it (made, refreshed,
// shown): from its construction until its table shows rows, on Qt's offscreen platform. Prints
// "window_open_ms N".
//   window_probe ADDRESS

#include "historywindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_probe ADDRESS\n");
        return 2;
    }
    records::TDatabaseAddress address = records::TDatabaseAddress::Parse(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer clock;
    clock.start();
    history::THistoryWindow window(address);
    window.Refresh();
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (window.Runs->rowCount() > 0)
            app.quit();
    });
    poll.start(1);
    app.exec();
    std::printf("window_open_ms %lld\n", clock.elapsed());
    return 0;
}
