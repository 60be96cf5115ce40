#pragma once
#include "Platform/Config/CFileScanMessage.h"

namespace FileScan
{
// One collect file (message 39/3): field 1 (tag 1) "collectFile", its path.
class Collect : public CFileScanMessage
{
public:
    static constexpr uint32_t kMessageId = 0x27cff90a;
    static constexpr uint32_t kCollectFileId = 0x346425;
    Collect();
};
}  // namespace FileScan
