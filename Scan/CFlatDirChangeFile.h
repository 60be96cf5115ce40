#pragma once
#include <cstdint>
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

// The flat dir-change writer of the job kinds that keep their dir change per volume in a file of
// its own. Not built yet: Compact answers the not-built error (subsystem 9).
class CFlatDirChangeFile : public CItemConsumer
{
public:
    explicit CFlatDirChangeFile(int64_t llJobId);
    ~CFlatDirChangeFile() override;

    virtual CZuError Compact(bool bSort);
};

typedef std::shared_ptr<CFlatDirChangeFile> CFlatDirChangeFilePtr;
