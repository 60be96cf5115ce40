#pragma once
#include "Platform/Config/BackupContent.h"
#include "Platform/Config/CConfigEntity.h"

// Content reader of a subclient configuration: the subclient's content paths.
class ApplBackupContent : public CConfigEntity
{
public:
    ApplBackupContent(CServerFixtures::RecordPtr record, const std::string& prefix);
    ~ApplBackupContent() override;

    // Fills the content list (status 0), query name "getFiles".
    int getFiles(BackupContent& content) const;
};
