#pragma once

#include <QLabel>

namespace history {

// One line of text that never widens its window: shown elided to the room it has, whole in its
// tooltip.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    TElidedLabel();

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace history
