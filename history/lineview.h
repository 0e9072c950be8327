#pragma once

#include "databaseaddress.h"
#include "stationstate.h"

#include <QTableWidget>

class QThread;
class QTimer;

namespace history {

class TLineReader;

// The History window's "Line" tab: every station's live state, read again every RefreshMs while
// it is shown. Offline stations are greyed, fixture alarms and waiting records amber, a lock-up
// wait red. A double-click on a station asks for its runs (StationChosen).
class TLineView : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1500;

    explicit TLineView(const records::TDatabaseAddress& address, QWidget* parent = nullptr);
    ~TLineView() override;

    // The station rows shown; the store's error, "" when it answered.
    const QList<records::TStationRow>& Rows() const { return rows_; }
    const QString& Error() const { return error_; }

signals:
    void StationChosen(QString name, QString host);
    void Shown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Ask();
    void Show(const QList<records::TStationRow>& rows, const QString& error);

    QThread* thread_;
    TLineReader* reader_;
    QTimer* timer_;
    QList<records::TStationRow> rows_;
    QString error_;
};

}  // namespace history
