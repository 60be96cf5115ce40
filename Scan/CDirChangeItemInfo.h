#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemBaseInfo.h"

// Backup frequency of a dir-change record: 0 an ordinary item; 1 a full-only item, which
// dir-change post-processing keeps in the next image when the scan no longer sees it. No other
// value exists: a record holding another is damaged.
enum eDirChangeItemBackupFrequency
{
    eDirChangeItemBackupFrequencyNormal = 0,
    eDirChangeItemBackupFrequencyFullOnly = 1
};

// The item information of a dir-change record (first record form): whether this job put the
// item into a collect file, that collect file's number, the backup frequency and the ACL-only
// mark. Written as tagged fields after the record's path: "|<IS>", "|<CI>", "|<BFQ>" (when not
// 0), "|<ACL>" (when set); see CDirChangeItemFormatter.
//
// Reading: tags in any letter case; a field without a known tag is left alone (other record
// forms' fields); a tag met twice: the later wins. A known tag's value must be one its field can
// take, written as the formatter writes it: "<IS>" and "<ACL>" 0 or 1, "<CI>" a decimal number
// of the int range (a "-" in front for a negative one), "<BFQ>" 0 or 1 (the enumeration's
// values), in the second form "<RT>" a decimal number of Unix seconds, and the base's "<ID>" (an
// item's identity, CDirChangeItemIdentity, read by the base) "<device>:<inode>" and "<SZ>" (the
// size beside it) an unsigned decimal number. Any other
// value is damage (Win32 13): the record was not written so, and no value is made up for it.
class CDirChangeItemInfo : public CDirChangeItemBaseInfo
{
public:
    ~CDirChangeItemInfo() override;

    // Sets the fields from a record's tagged fields (see above). A damaged field: Win32 13 naming
    // it; the fields read before it are set, its own keeps its value.
    CZuError ParseFields(const std::vector<std::string>& fields) override;

    // Checks a record's item-information text (fields each led by "|") as ParseFields reads it,
    // with bWithRefTime also the second form's reference time: false, with what is wrong, for a
    // damaged field. Reads the text in place (it runs for every record of a loaded image).
    static bool CheckFields(std::string_view info, bool bWithRefTime, std::string& strWhy);

    virtual bool isSelected() const = 0;
    virtual void SetIsSelected(bool bSelected) = 0;
    virtual int GetCollectFileId() const = 0;
    virtual void SetCollectFileId(int nCollectFileId) = 0;
    virtual eDirChangeItemBackupFrequency GetBackupFrequency() const = 0;
    virtual void SetBackupFrequency(eDirChangeItemBackupFrequency eFrequency) = 0;
    virtual bool IsACLOnly() const = 0;
    virtual void SetACLOnly(bool bACLOnly) = 0;

    // The frequency an item bag's value stands for: 0 an ordinary item, any other a full-only one
    // (the writers of the bag value set 1).
    static eDirChangeItemBackupFrequency FrequencyOfBagValue(uint32_t uValue)
    {
        return uValue == 0 ? eDirChangeItemBackupFrequencyNormal : eDirChangeItemBackupFrequencyFullOnly;
    }

protected:
    // Sets the first form's fields; with pRefTime also reads the second form's reference time
    // into it (left empty when the record has none).
    CZuError ReadFields(const std::vector<std::string>& fields, std::optional<int64_t>* pRefTime);
};
