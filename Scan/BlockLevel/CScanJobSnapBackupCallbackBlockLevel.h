#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapBackupCallback.h"

// The callback of the block-level snapshot backup copy (job type 37): the snapshot backup copy's
// callback, whose index rebuilder downloads the snapshot job's change bitmaps and block-level
// catalog instead of building collect files. Its own next-phase arguments are not built yet
// (subsystem 14): GetNextPhaseArguments answers that error.
class CScanJobSnapBackupCallbackBlockLevel : public CScanJobSnapBackupCallback
{
public:
    CScanJobSnapBackupCallbackBlockLevel();
    ~CScanJobSnapBackupCallbackBlockLevel() override;

    std::string AsString() const override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
};

typedef std::shared_ptr<CScanJobSnapBackupCallbackBlockLevel> CScanJobSnapBackupCallbackBlockLevelPtr;
