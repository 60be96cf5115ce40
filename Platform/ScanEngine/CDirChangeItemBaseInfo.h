#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/FVBase.h"

// Base of the item information of dir-change records. The index's own part of a record (kind
// and path) carries no further field, so the base reads nothing from the fields: the record
// kinds' classes read theirs. The deleted mark belongs to the record model; the record kinds
// keep it.
class CDirChangeItemBaseInfo : public FVBase
{
public:
    CDirChangeItemBaseInfo() {}
    ~CDirChangeItemBaseInfo() override;

    virtual bool GetIsDeleted() const = 0;
    virtual void SetIsDeleted(bool bDeleted) = 0;
    // The base fields of a record: none; always success.
    virtual CZuError ParseFields(const std::vector<std::string>& fields);
};
