// How long the History window takes to open on a store, as the station opens it (made, refreshed,
// shown): from its construction until it has shown a refresh's results whole (the count, the first
// page, the chart and the bits), on Qt's offscreen platform. Prints "window_open_ms N".
//   window_probe ADDRESS

#include "historywindow.h"

#include <QApplication>
#include <QElapsedTimer>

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
    QObject::connect(&window, &history::THistoryWindow::Refreshed, &app, &QApplication::quit);
    window.Refresh();
    window.show();
    app.exec();
    std::printf("window_open_ms %lld\n", clock.elapsed());
    return 0;
}
