#pragma once
#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"

// The index log writer of a snapshot catalog sent straight to the index: the archive file is the
// bag's "aFileID" at initialisation.
class CIdxLogWriterInitFSDirect : public CIdxLogWriterInitArchiveFile
{
public:
    static constexpr const char* kArchiveFileKey = "aFileID";

    CIdxLogWriterInitFSDirect() {}

protected:
    uint64_t ArchiveFileId(const CBag& bag) const override
    {
        uint64_t ullId = 0;
        return bag.TryRead(kArchiveFileKey, ullId) ? ullId : 0;
    }
};
