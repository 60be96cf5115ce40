/*
 * Turns the HSM stub data of a scanned item into a CStubObject. Identify obtains the low-level HSM
 * interface from the shared context by the item's name, reads the raw stub bytes, parses them and
 * copies the parsed fields into a new object.
 */
#include "Scan/Unix/Brindle/CStubEvaluator_UNIX.h"

#include <cerrno>
#include <vector>

#include "Base/CAutoTimeCounter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"

namespace
{
const int kCounterIdentify = 10;
}  // namespace

CStubEvaluator_UNIX::CStubEvaluator_UNIX(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx) : m_ptrCtx(ptrCtx) {}

CStubEvaluator_UNIX::~CStubEvaluator_UNIX() {}

CZuError CStubEvaluator_UNIX::Identify(const CItemPtr& ptrItem, CStubObjectPtr& ptrStub)
{
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterIdentify));
    // A missing context is reported on each call, as the constructor takes the pointer unchecked.
    if (!m_ptrCtx)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No HSM context to identify [%s]",
                                       ptrItem->GetFullyQualifiedItemName().c_str());
    KJHSMLowLevel* pLowLevel = nullptr;
    CZuError error = m_ptrCtx->GetByFileName(ptrItem->GetFullyQualifiedItemName(), pLowLevel);
    if (error.IsError())
        return error.Push(FXLOC);
    std::vector<uint8_t> bytes;
    ReparseData data;
    // The order matters: the bytes are parsed only after a read that did not answer a negative
    // value. A parse result of 0 counts as failure too.
    if (pLowLevel->backupStub(ptrItem->GetSourceFullyQualifiedItemName(), bytes) < 0 || ParseStubData(bytes, data) == 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, FXWin32::kFunctionFailed, "Failed to backupStub() failed");
    CStubObjectPtr ptrNew = MakeNoThrow<CStubObject>();
    if (!ptrNew)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CStubObject");
    ptrNew->bStubTypeOne = data.stubType == 1;
    ptrNew->nAppId = data.ownerAppId;
    ptrNew->strAppGUID = data.ownerAppGUID;
    ptrNew->nArchiveRef1 = data.archiveRef1;
    ptrNew->nArchiveRef2 = data.archiveRef2;
    ptrNew->nArchiveRef3 = data.archiveRef3;
    ptrNew->nMigrationTime = data.migrationTime;
    // The caller's pointer is assigned last, so every error return above leaves it as it was.
    ptrStub = ptrNew;
    return CZuError::Success();
}
