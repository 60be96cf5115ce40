#pragma once
#include <memory>
#include <string>

#include "Platform/IndexTransmitter/CIdxLogWriterInit.h"

// The index log writer of virtual-machine catalogs. Stand-in: the documents go to
// "IndexLogDocuments.json" in the job's folder (<agent home>/Jobs/<job id>, the job named by the
// job-control client); the bag it receives is journaled for the job, one "IdxLogWriterKey" line
// per key ("<key>=<kind>:<value>" as CBag::Dump gives it; keys naming a token are left out) and one "IdxLogWriterMountPath" line
// per entry of the mount-path map ("<local path>" "<guest path>"). Faults as the transmitter's
// (section CSolrTransmitterInit::kSection: sFailStart fails the set-up with Win32 1722).
class CIdxLogWriterInitHYV : public CIdxLogWriterInit
{
public:
    // The job bag's mount-path map (std::map<std::string, std::string>, local path -> guest path).
    static constexpr const char* kMountPathsKey = "VMMountPaths";
    static constexpr const char* kDocumentFile = "IndexLogDocuments.json";

    CIdxLogWriterInitHYV();
    ~CIdxLogWriterInitHYV() override;

    CZuError Initialize(std::shared_ptr<CBag> ptrJobBag, QDJobCtrlClient* pJobControl, QDBkpJobClient* pJobClient,
                        std::shared_ptr<CSolrTransmitterCallback> ptrCallback) override;
};
