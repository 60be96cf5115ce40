#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemBaseInfo.h"

// Backup frequency of a dir-change record (four bits): 0 an ordinary item; any other value a
// full-only item, which dir-change post-processing keeps in the next image when the scan no
// longer sees it. The scan only sets 1.
enum eDirChangeItemBackupFrequency
{
    eDirChangeItemBackupFrequencyNormal = 0,
    eDirChangeItemBackupFrequencyFullOnly = 1
};

// The item information of a dir-change record (first record form): whether this job put the
// item into a collect file, that collect file's number, the backup frequency and the ACL-only
// mark. Written as tagged fields after the record's path: "|<IS>", "|<CI>", "|<BFQ>" (when not
// 0), "|<ACL>" (when set); see CDirChangeItemFormatter.
class CDirChangeItemInfo : public CDirChangeItemBaseInfo
{
public:
    ~CDirChangeItemInfo() override;

    // Sets the fields from a record's tagged fields (tags in any letter case; the first tag that
    // matches decides; a field without a known tag is left alone; a tag met twice: the later
    // wins). Never fails: malformed values read as 0 or false.
    CZuError ParseFields(const std::vector<std::string>& fields) override;

    virtual bool isSelected() const = 0;
    virtual void SetIsSelected(bool bSelected) = 0;
    virtual int GetCollectFileId() const = 0;
    virtual void SetCollectFileId(int nCollectFileId) = 0;
    virtual eDirChangeItemBackupFrequency GetBackupFrequency() const = 0;
    // Keeps the low four bits.
    virtual void SetBackupFrequency(eDirChangeItemBackupFrequency eFrequency) = 0;
    virtual bool IsACLOnly() const = 0;
    virtual void SetACLOnly(bool bACLOnly) = 0;

protected:
    // Applies one field when it carries one of the first form's tags; true when it did.
    bool ApplyField(const std::string& strField);
};
