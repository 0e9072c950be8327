#pragma once

#include <cstdint>
#include <vector>

namespace procedures {

// SentData and RecvData: the words of one fast test.
constexpr int StreamWords = 4096;
using TStreamData = std::vector<uint16_t>;

}  // namespace procedures
