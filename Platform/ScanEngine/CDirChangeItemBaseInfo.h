#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Platform/ScanEngine/FVBase.h"

// Base of the item information of dir-change records. The index's own part of a record, after
// the record kinds' fields, is an item's identity ("|<ID>", CDirChangeItemIdentity) and the size
// kept beside it ("|<SZ>"): the base reads those fields and leaves every other one to the record
// kinds' classes. The deleted mark
// belongs to the record model; the record kinds keep it.
class CDirChangeItemBaseInfo : public FVBase
{
public:
    CDirChangeItemBaseInfo() {}
    ~CDirChangeItemBaseInfo() override;

    virtual bool GetIsDeleted() const = 0;
    virtual void SetIsDeleted(bool bDeleted) = 0;
    // The base fields of a record: the identity with its size (the later field of a tag wins;
    // no identity: unset, and a size without one is not kept). A field of either tag whose value
    // is not what the formatter writes: Win32 13 naming it, the identity left as it was.
    virtual CZuError ParseFields(const std::vector<std::string>& fields);

    const CDirChangeItemIdentity& GetIdentity() const { return m_identity; }
    void SetIdentity(const CDirChangeItemIdentity& identity) { m_identity = identity; }

private:
    CDirChangeItemIdentity m_identity;
};
