/*
 * Wraps the real archiving job and puts fixture values in at two points: at the end of Configure
 * and after a successful Run. The archiving callback must be attached before Configure, since the
 * HSM context is handed over through it.
 */
#include "kinds/CTestKindArchivingJob.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"

CZuError CTestKindArchivingJob::Configure()
{
    // The qualified call goes past the direct base class, so a Configure of that class does not
    // run here.
    CZuError error = CScanJobFileSystem::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CScanFileSystemBrindleJobCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanFileSystemBrindleJobCallback>(GetScanJobCallback());
    // Reached for a null callback and for one of another class, as with "callback = test" in the
    // fixture.
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CScanJobCallBack->CScanFileSystemBrindleJobCallback");
    const int nMode = int(m_ptrRun->Script().GetNumber("HsmDriverMode", kDefaultDriverMode));
    std::shared_ptr<KJHSMLowLevelCtx> ptrCtx = std::make_shared<KJHSMLowLevelCtx>(nMode);
    LOG(0, "Test kind: archiving job with HSM context [%s]", ptrCtx->AsString().c_str());
    ptrCallback->SetLowLevelCtx(ptrCtx);
    // After the options loaded the job's settings, so that the fixture's values stand.
    CBagPtr ptrBag = GetOptionsBag();
    for (const CTestKindScript::SBagEntry& entry : m_ptrRun->Script().GetBagEntries())
        if (ptrBag)
            CTestKindScript::WriteBagEntry(*ptrBag, entry);
    return CZuError::Success();
}

CZuError CTestKindArchivingJob::Run()
{
    CZuError error = CUnixScanJobFileSystemBrindle::Run();
    if (error.IsError())
        return error.Push(FXLOC);
    const CTestKindOutcome outcome = m_ptrRun->Script().GetOutcome("FailAfterRun", m_ptrRun->GetRun());
    if (outcome.IsOk())
        return CZuError::Success();
    // The job is marked failed before the scripted error is returned.
    FailJob();
    return outcome.Apply("FailAfterRun");
}
