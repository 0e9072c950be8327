#include "reportpdf.h"

#include "paretochart.h"
#include "yieldchart.h"

#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace history {

namespace {

constexpr int PdfResolution = 300;
// QTextDocument::print keeps 2 cm of the paper clear on every side itself, and numbers the pages
// in that margin: the writer adds none of its own.
constexpr double PrintMarginMm = 20.0;
constexpr double A4WidthMm = 210.0;
constexpr double MmPerInch = 25.4;
constexpr double DocumentDpi = 96.0;
// A4's width within the margins, in the document's pixels: 170 mm.
constexpr double PageWidthPx = (A4WidthMm - 2 * PrintMarginMm) / MmPerInch * DocumentDpi;
constexpr int ChartWidthPx = 620;
// The report's text, small enough that a failing run's row fits the page's width on one line.
constexpr double ReportFontPt = 7.5;
// A table that is still too wide has its text made smaller, a few times at most.
constexpr int FitTries = 4;

// No cell wraps: a date or a section name is read whole, and a row is one line, which a page
// never splits.
QString Cell(const QString& text, const char* tag = "td")
{
    return QStringLiteral("<%1 style=\"white-space: nowrap\">%2</%1>").arg(QLatin1String(tag), text.toHtmlEscaped());
}

QString Row(const QStringList& cells, const char* tag = "td")
{
    QString html = QStringLiteral("<tr>");
    for (const QString& cell : cells)
        html += Cell(cell, tag);
    return html + QStringLiteral("</tr>");
}

// A table whose header row a page break repeats.
QString Table(const QStringList& header, const QList<QStringList>& rows)
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><thead>") +
                   Row(header, "th") + QStringLiteral("</thead>");
    for (const QStringList& row : rows)
        html += Row(row);
    return html + QStringLiteral("</table>");
}

QString Percent(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" %"); }

constexpr int ChartHeightPx = 360;
// Pixels of a chart's picture per pixel of its layout: sharp on paper.
constexpr int ChartScale = 3;

// A chart drawn on its own at the report's size, not the window's.
QImage ChartImage(QChart* chart)
{
    QGraphicsScene scene;
    scene.addItem(chart);  // the scene takes the chart
    chart->resize(ChartWidthPx, ChartHeightPx);
    // Laid out now, not when an event loop would: the yield chart names its bars for this size,
    // which lays its axis out once more.
    constexpr int LayoutPasses = 2;
    for (int pass = 0; pass < LayoutPasses; ++pass)
        chart->layout()->activate();
    QImage image(ChartWidthPx * ChartScale, ChartHeightPx * ChartScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, ChartWidthPx, ChartHeightPx));
    return image;
}

QString Html(const TReportPdf& report)
{
    QString html = QStringLiteral("<h1>Test history, %1</h1>").arg(report.Period.toHtmlEscaped());
    const QList<QPair<QString, QString>> heading{
        {QStringLiteral("Period (UTC)"), report.Period},
        {QStringLiteral("Store"), report.Store},
        {QStringLiteral("Stations"),
         report.Stations.isEmpty() ? QStringLiteral("none") : report.Stations.join(QStringLiteral(", "))},
        {QStringLiteral("Runs"), QString::number(report.Runs)},
        {QStringLiteral("Filter"), report.Filter},
        {QStringLiteral("Printed"), report.Printed}};
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (const auto& [name, value] : heading)
        html += QStringLiteral("<tr><td><b>%1:</b>&nbsp;</td><td>%2</td></tr>").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    html += QStringLiteral("</table>");
    if (report.Runs == 0 &&
        std::none_of(report.Yield.begin(), report.Yield.end(), [](const TYieldBucket& bucket) { return bucket.Runs > 0; }))
        return html + QStringLiteral("<p>No runs were recorded in this period.</p>");

    html += QStringLiteral("<h2>Yield</h2>");
    if (report.Yield.isEmpty()) {
        html += QStringLiteral("<p>No board had its first run in this period.</p>");
    } else {
        QList<QStringList> rows;
        for (const TYieldBucket& bucket : report.Yield)
            rows << QStringList{bucket.Label, QString::number(bucket.Runs), QString::number(bucket.FirstRuns),
                                bucket.IsGap() ? QStringLiteral("-") : Percent(bucket.FirstPassYield()),
                                bucket.IsGap() ? QStringLiteral("-") : Percent(bucket.FinalYield())};
        html += Table({"Period", "Runs", "Boards' first runs", "First-pass yield", "Final yield"}, rows);
        html += QStringLiteral("<p><img src=\"chart:yield\" width=\"%1\"></p>").arg(ChartWidthPx);
    }

    html += QStringLiteral("<h2>Failures by section</h2>");
    if (report.Pareto.isEmpty()) {
        html += QStringLiteral("<p>None.</p>");
    } else {
        QList<QStringList> rows;
        for (const QPair<QString, int>& count : report.Pareto)
            rows << QStringList{count.first, QString::number(count.second)};
        html += Table({"First failing section", "Runs"}, rows);
        html += QStringLiteral("<p><img src=\"chart:pareto\" width=\"%1\"></p>").arg(ChartWidthPx);
    }

    html += QStringLiteral("<h2>Failing runs</h2>");
    if (!report.Note.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(report.Note.toHtmlEscaped());
    html += report.FailingRuns.isEmpty() ? QStringLiteral("<p>None.</p>") : Table(report.RunColumns, report.FailingRuns);
    return html;
}

}  // namespace

bool WriteReportPdf(const TReportPdf& report, const QString& path, QString& error)
{
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSizeF(ReportFontPt);
    document.setDefaultFont(font);
    auto* yield = new TYieldChart;
    yield->Show(report.Yield);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:yield")), ChartImage(yield));
    auto* pareto = new TParetoChart;
    pareto->Show(report.Pareto);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:pareto")), ChartImage(pareto));
    document.setHtml(Html(report));
    // No cell wraps, so a table wider than the page would be cut at its right edge.
    document.setTextWidth(PageWidthPx);
    for (int tries = 0; tries < FitTries && document.idealWidth() > PageWidthPx; ++tries) {
        font.setPointSizeF(font.pointSizeF() * PageWidthPx / document.idealWidth());
        document.setDefaultFont(font);
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The writer finishes the PDF as it goes, before the file is committed.
        QPdfWriter writer(&file);
        writer.setResolution(PdfResolution);
        writer.setTitle(QStringLiteral("Test history, ") + report.Period);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!file.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    error.clear();
    return true;
}

}  // namespace history
