/*
 * Answers a yes-or-no question about one application by checking the two halves of its id, looking
 * up its subclient record and reading one option through a short-lived entity wrapper.
 */
#include "Platform/Config/shouldUseIndexingV2.h"

#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"

namespace
{
class CIndexingQuery : public CConfigEntity
{
public:
    explicit CIndexingQuery(CServerFixtures::RecordPtr record) : CConfigEntity(record, "") {}
    int Ask(bool& useV2) const { return QueryBool("shouldUseIndexingV2", "options.indexingV2", useV2); }
};
} // namespace

int shouldUseIndexingV2(uint64_t realmsetId, int32_t appNumber, bool& useV2)
{
    // Both checks come before the narrowing casts: 4294967296 would otherwise become realmset 0,
    // and application -1 would become 4294967295, so another record could answer.
    if (realmsetId > UINT32_MAX || appNumber < 0)
        return FXWin32::kInvalidParameter;
    CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(uint32_t(realmsetId), uint32_t(appNumber));
    if (!record)
        return FXWin32::kNotFound;
    return CIndexingQuery(record).Ask(useV2);
}
