#pragma once
#include <cstdint>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Folds AppleDouble companions ("._<name>" beside <name>, RFC 1740 header) into their main
// entries: a companion whose main entry exists leaves the chain, and the main entry (file or
// folder) that has a valid companion is flagged (CItem::SetAppleDoubleFile). A "._" entry
// without a valid header, or without its main entry, is forwarded like any file.
//
// Only regular files are ever opened, without following links and without waiting
// (O_NONBLOCK): a FIFO, device or symbolic link named like a companion is never a companion.
// The volume's file-system type is the chain builder's business; this link tests none.
class CAppleDoubleConsumer : public CItemConsumerChain
{
public:
    CAppleDoubleConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CAppleDoubleConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // True when the path is a regular file that starts with a valid AppleDouble header (magic
    // 0x00051607, version 0x00020000, a non-zero entry count at offset 24).
    static bool IsAppleDoubleFile(const std::string& strPath);
};
