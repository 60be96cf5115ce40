#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/IndexTransmitter/CIdxLogWriterInit.h"

// The index log writer of catalogs that index one archive file per source volume (the direct
// copy of a snapshot catalog, the offline block-level catalog). Stand-in: the documents of the
// archive file go, one JSON line each, to "IndexDocuments_<archive file id>.json" in the folder
// the bag names under CSolrTransmitter::kJobResultsDirOption (the job's results folder), else in
// the job's folder of the agent home (the job named by the job-control client). The transmitter's
// start and stop are journaled for that job and can be scripted to fail; the set-up fails with
// Win32 1722 when the agent settings script "sFailStart" (section CSolrTransmitterInit::kSection),
// or with Win32 87 without a bag, job control or archive file.
class CIdxLogWriterInitArchiveFile : public CIdxLogWriterInit
{
public:
    ~CIdxLogWriterInitArchiveFile() override;

    CZuError Initialize(std::shared_ptr<CBag> ptrJobBag, QDJobCtrlClient* pJobControl, QDBkpJobClient* pJobClient,
                        std::shared_ptr<CSolrTransmitterCallback> ptrCallback) override;

    static std::string DocumentFileName(uint64_t ullArchiveFileId);

protected:
    CIdxLogWriterInitArchiveFile();
    // The archive file whose documents the transmitter carries (0: none).
    virtual uint64_t ArchiveFileId(const CBag& bag) const = 0;
};
