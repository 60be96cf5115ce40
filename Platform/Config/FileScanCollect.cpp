/*
 * Describes the collect message through a one-row field table passed to the message base.
 */
#include "Platform/Config/FileScanCollect.h"

namespace
{
const CFileScanMessage::SField kFields[] = {{1, 1, FileScan::Collect::kCollectFileId, "collectFile"}};
}

FileScan::Collect::Collect() : CFileScanMessage(3, "FileScan_Collect", kMessageId, kFields, 1) {}
