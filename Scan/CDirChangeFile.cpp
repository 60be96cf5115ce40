/*
 * Creates dir-change writers through a non-throwing allocation, so callers must check the returned
 * pointer before using it. Only the job id, index and two record-form flags reach the writer.
 */
#include "Scan/CDirChangeFile.h"

#include "Base/MakeNoThrow.h"
#include "Scan/IncrementalDirChange.h"

std::shared_ptr<CItemConsumer> CDirChangeFile::GetDirChange(int64_t llJobId, bool /*bIncrImage*/, const std::string& /*strWorkUnitName*/,
                                                            const std::string& /*strConsolidatedName*/, const std::string& /*strMode*/,
                                                            int32_t nIndex, bool bTrueUp, bool bSecondVersion)
{
    return MakeNoThrow<IncrementalDirChange>(llJobId, nIndex, bTrueUp, bSecondVersion);
}
