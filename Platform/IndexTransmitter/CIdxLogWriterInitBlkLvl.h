#pragma once
#include <cstdint>

#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"

// The index log writer of an offline block-level catalog: the archive file is the volume's
// pseudo-snapshot archive file, given at construction.
class CIdxLogWriterInitBlkLvl : public CIdxLogWriterInitArchiveFile
{
public:
    explicit CIdxLogWriterInitBlkLvl(uint64_t ullPseudoSnapArchiveFileId) : m_ullArchiveFileId(ullPseudoSnapArchiveFileId) {}

protected:
    uint64_t ArchiveFileId(const CBag& /*bag*/) const override { return m_ullArchiveFileId; }

private:
    uint64_t m_ullArchiveFileId;
};
