/*
 * Names a preferred family and gives Qt a style hint for choosing a substitute when it is missing.
 */
#include "fonts.h"

namespace platform {

QFont DialogFont(int points)
{
    QFont font(QStringLiteral("MS Sans Serif"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont MemoFont()
{
    QFont font(QStringLiteral("Consolas"), 8);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace platform
