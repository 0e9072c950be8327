/*
 * Reports a width of zero to the layout and fits the text to the actual width at each paint.
 */
#include "elidedlabel.h"

#include <QPainter>
#include <QStyle>

namespace history {

TElidedLabel::TElidedLabel()
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize TElidedLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text().simplified(), Qt::ElideRight, room.width());
    // Compared with the unsimplified text, so a text whose line breaks were folded gets a tooltip
    // even when it fits.
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace history
