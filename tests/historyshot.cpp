// Opens the History window on a results database and saves what the X server shows of it:
//   historyshot DATABASE OUTPUT.png [bits|pareto]
// With "bits" or "pareto" the lower pane shows the failing bits or the failures by section
// instead of the yield chart. An OUTPUT.pdf is the window's report of all the runs instead. It also makes the stores it photographs:
//   historyshot build TEMPLATES DATABASE DAYS LAST-DAY
// fills DATABASE with a line's runs over DAYS days up to LAST-DAY (yyyy-MM-dd), copied from the
// runs the station recorded in TEMPLATES. scripts/history-screenshot.sh runs it under Xvfb for the
// pictures in the documents.
#include "databaseaddress.h"
#include "historywindow.h"
#include "shotstore.h"

#include <QApplication>
#include <QChartView>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

namespace {

const char* const Usage = "usage: historyshot DATABASE OUTPUT.png [bits|pareto]\n"
                          "       historyshot build TEMPLATES DATABASE DAYS LAST-DAY\n";

int Build(char** argv)
{
    bool isNumber = false;
    const int days = QByteArray(argv[4]).toInt(&isNumber);
    const QDate lastDay = QDate::fromString(QString::fromLatin1(argv[5]), Qt::ISODate);
    if (!isNumber || days < 1 || !lastDay.isValid()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    QString error;
    if (!testing_shots::BuildShotStore(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), days,
                                       lastDay, error)) {
        std::fprintf(stderr, "historyshot: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && QByteArray(argv[1]) == "build") {
        QCoreApplication application(argc, argv);
        return Build(argv);
    }
    QApplication application(argc, argv);
    const QByteArray view = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if (argc != 3 && !(argc == 4 && (view == "bits" || view == "pareto"))) {
        std::fputs(Usage, stderr);
        return 2;
    }
    history::THistoryWindow window(records::TDatabaseAddress::Parse(QString::fromLocal8Bit(argv[1])));
    // A hidden window reads nothing: it is shown first, and refreshes as it is.
    window.move(0, 0);
    window.show();
    QEventLoop wait;
    QObject::connect(&window, &history::THistoryWindow::Refreshed, &wait, &QEventLoop::quit);
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (output.endsWith(QStringLiteral(".pdf"))) {
        window.findChild<QSpinBox*>("LastRuns")->setValue(0);
        window.Refresh();
        wait.exec();
        bool written = false;
        QObject::connect(&window, &history::THistoryWindow::PdfWritten, &wait, [&](bool done) {
            written = done;
            wait.quit();
        });
        window.SavePdf(output);
        wait.exec();
        return written ? 0 : 1;
    }
    window.Refresh();
    wait.exec();
    if (window.findChild<QTableView*>("Runs")->model()->rowCount() > 0) {
        window.findChild<QTableView*>("Runs")->selectRow(0);
        QObject::connect(&window, &history::THistoryWindow::LogShown, &wait, &QEventLoop::quit);
        window.ShowRunLog(0);
        wait.exec();
    }
    auto* views = window.findChild<QTabWidget*>("Views");
    if (view == "bits")
        views->setCurrentWidget(window.findChild<QTableWidget*>("BitsTable"));
    else if (view == "pareto")
        views->setCurrentWidget(window.findChild<QChartView*>("ParetoChart"));
    int status = 1;
    // Give the X server time to map and paint the window.
    constexpr int SettleMs = 1500;
    QTimer::singleShot(SettleMs, [&] {
        QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                                                   window.frameGeometry().height());
        status = shot.save(output) ? 0 : 1;
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
