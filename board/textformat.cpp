/*
 * Formats through snprintf, zero-padded: 0x2A with four digits gives "002A".
 */
#include "textformat.h"

#include <cstdio>

namespace board {

std::string Hex(uint32_t value, int minDigits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", minDigits, value);
    return text;
}

}  // namespace board
