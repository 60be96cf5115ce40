#pragma once
#include <memory>

class CCollectFilesInfo;

// What the phase's summary reads of an index backup's callback (types 33, 53): the collect
// files it described. The index-backup component's callback implements it.
class IIndexBackupResults
{
public:
    virtual ~IIndexBackupResults() = default;

    virtual std::shared_ptr<CCollectFilesInfo> GetCollectFilesInfo() const = 0;
};
