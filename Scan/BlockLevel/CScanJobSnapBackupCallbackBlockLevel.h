#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapBackupCallback.h"

// The callback of the block-level snapshot backup copy (job type 37): the snapshot backup copy's
// callback, whose index rebuilder downloads the snapshot job's change bitmaps and block-level
// catalog instead of building collect files. The next phase is told that the copy is block
// level, how many extents the job left and the scan phase id, and, when the subclient's true-up
// option is on, that true-up is enabled (values the job left in the bag).
class CScanJobSnapBackupCallbackBlockLevel : public CScanJobSnapBackupCallback
{
public:
    CScanJobSnapBackupCallbackBlockLevel();
    ~CScanJobSnapBackupCallbackBlockLevel() override;

    std::string AsString() const override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    bool IsBlockLevelCopy() const override { return true; }
};

typedef std::shared_ptr<CScanJobSnapBackupCallbackBlockLevel> CScanJobSnapBackupCallbackBlockLevelPtr;
