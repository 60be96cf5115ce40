/*
 * Adjusts the cloud index job to the single-node index, replacing the platform half and two of the
 * job's steps. Each step runs the base version first and goes on only if that succeeded.
 */
#include "Scan/Solr/DeVaru/CScanJobDeVaru.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexServer/CDeVaruApi.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Solr/DeVaru/CScanJobDeVaruPrivate.h"

CScanJobDeVaru::CScanJobDeVaru()
{
    // A constructor cannot return the error, so the job may exist without its platform half until
    // the first step checks for it.
    FXErrorUtil::Ignore(CScanJobDeVaru::InitializePrivate(), FXLOC,
                        "a missing platform half fails the first step (RequirePrivate)");
}

CScanJobDeVaru::~CScanJobDeVaru() {}

std::string CScanJobDeVaru::AsString() const
{
    return "CScanJobDeVaru";
}

CZuError CScanJobDeVaru::InitializePrivate()
{
    m_ptrPrivate = MakeNoThrow<CScanJobDeVaruPrivate>(this);
    if (!m_ptrPrivate)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobDeVaru::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    CZuError error = CScanJobSolrCloud::Configure_InitializeSubclientContent(tsReferenceTime);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrSubclientContent->SetContentEntriesOptional(true);
    return CZuError::Success();
}

CZuError CScanJobDeVaru::Prepare()
{
    // The file system job's Prepare is called by name, so a Prepare in the class between would not
    // run.
    CZuError error = CScanJobFileSystem::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CDeVaruApi::DeleteStateFiles(GetResultFolderForSubclient());
    // A failed deletion is only logged and the job goes on.
    if (error.IsError())
        LOG(-1, "Unable to delete ZiDodaz related state files. Error [%s]", error.AsString().c_str());
    return CZuError::Success();
}
