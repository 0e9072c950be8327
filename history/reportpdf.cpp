#include "reportpdf.h"

#include "paretochart.h"
#include "yieldchart.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

namespace history {

namespace {

constexpr int PdfResolution = 300;
constexpr double MarginMm = 15.0;
constexpr int ChartWidthPx = 640;

QString Cell(const QString& text, const char* tag = "td")
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), text.toHtmlEscaped());
}

QString Row(const QStringList& cells, const char* tag = "td")
{
    QString html = QStringLiteral("<tr>");
    for (const QString& cell : cells)
        html += Cell(cell, tag);
    return html + QStringLiteral("</tr>");
}

QString Percent(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" %"); }

constexpr int ChartHeightPx = 400;
// Pixels of a chart's picture per pixel of its layout: sharp on paper.
constexpr int ChartScale = 3;

// A chart drawn on its own at the report's size, not the window's.
QImage ChartImage(QChart* chart)
{
    QGraphicsScene scene;
    scene.addItem(chart);  // the scene takes the chart
    chart->resize(ChartWidthPx, ChartHeightPx);
    QImage image(ChartWidthPx * ChartScale, ChartHeightPx * ChartScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, ChartWidthPx, ChartHeightPx));
    return image;
}

QString Html(const TReportPdf& report)
{
    const QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    QString html = QStringLiteral("<h1>%1</h1><p>%2</p>").arg(report.Title.toHtmlEscaped(), report.Filter.toHtmlEscaped());

    html += QStringLiteral("<h2>Yield</h2>") + table +
            Row({"Period", "Runs", "Boards' first runs", "First-pass yield", "Final yield"}, "th");
    for (const TYieldBucket& bucket : report.Yield) {
        html += Row({bucket.Label, QString::number(bucket.Runs), QString::number(bucket.FirstRuns),
                     bucket.IsGap() ? QStringLiteral("-") : Percent(bucket.FirstPassYield()),
                     bucket.IsGap() ? QStringLiteral("-") : Percent(bucket.FinalYield())});
    }
    html += QStringLiteral("</table>");
    if (!report.Yield.isEmpty())
        html += QStringLiteral("<p><img src=\"chart:yield\" width=\"%1\"></p>").arg(ChartWidthPx);

    html += QStringLiteral("<h2>Failures by section</h2>") + table + Row({"First failing section", "Runs"}, "th");
    for (const QPair<QString, int>& count : report.Pareto)
        html += Row({count.first, QString::number(count.second)});
    html += QStringLiteral("</table>");
    if (!report.Pareto.isEmpty())
        html += QStringLiteral("<p><img src=\"chart:pareto\" width=\"%1\"></p>").arg(ChartWidthPx);

    html += QStringLiteral("<h2>Failing runs</h2>");
    if (report.FailingRuns.isEmpty()) {
        html += QStringLiteral("<p>None.</p>");
    } else {
        html += table + Row(report.RunColumns, "th");
        for (const QStringList& run : report.FailingRuns)
            html += Row(run);
        html += QStringLiteral("</table>");
    }
    return html;
}

}  // namespace

bool WriteReportPdf(const TReportPdf& report, const QString& path, QString& error)
{
    QTextDocument document;
    auto* yield = new TYieldChart;
    yield->Show(report.Yield);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:yield")), ChartImage(yield));
    auto* pareto = new TParetoChart;
    pareto->Show(report.Pareto);
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:pareto")), ChartImage(pareto));
    document.setHtml(Html(report));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The writer finishes the PDF as it goes, before the file is committed.
        QPdfWriter writer(&file);
        writer.setResolution(PdfResolution);
        writer.setTitle(report.Title);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(MarginMm, MarginMm, MarginMm, MarginMm), QPageLayout::Millimeter));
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
