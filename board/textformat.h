#pragma once

#include <cstdint>
#include <string>

namespace board {

// Upper-case hexadecimal with at least `minDigits` digits.
std::string Hex(uint32_t value, int minDigits);

}  // namespace board
