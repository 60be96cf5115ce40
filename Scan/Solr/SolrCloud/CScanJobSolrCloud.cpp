/*
 * Fits the file-system scan job to SolrCloud by overriding hooks of its base. The constructor
 * builds the platform half at once and tolerates a failure there. ProcessCommandLine lets the base
 * parse first, then checks the client id and writes it to the configuration bag of the scanner
 * options. The content hook only creates the index content object, from the application id, the
 * client name and the reference time.
 */
#include "Scan/Solr/SolrCloud/CScanJobSolrCloud.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CScanJobSolrCloudPrivate.h"
#include "Scan/Solr/SolrCloud/CSubclientContentSolrCloud.h"

CScanJobSolrCloud::CScanJobSolrCloud()
{
    // Inside a constructor a virtual call stops at this class, so a derived job's own
    // InitializePrivate does not run here; a job type with another platform half has to build it
    // itself.
    FXErrorUtil::Ignore(CScanJobSolrCloud::InitializePrivate(), FXLOC,
                        "a missing platform half fails the first step (RequirePrivate)");
}

CScanJobSolrCloud::~CScanJobSolrCloud() {}

std::string CScanJobSolrCloud::AsString() const
{
    return "CScanJobSolrCloud";
}

CZuError CScanJobSolrCloud::InitializePrivate()
{
    m_ptrPrivate = MakeNoThrow<CScanJobSolrCloudPrivate>(this);
    if (!m_ptrPrivate)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

bool CScanJobSolrCloud::ParseClientId(const std::string& strText, uint32_t& uClientId)
{
    // strtoull would skip blanks and accept a sign, so "+5" and "-1" have to be refused here. Ten
    // digits at most also keep the value below 10000000000, so the conversion cannot overflow 64
    // bits.
    if (strText.empty() || strText.size() > 10 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long ullValue = strtoull(strText.c_str(), nullptr, 10);
    // 4294967295 passes; 4294967296, also ten digits long, stops here. A refused text leaves
    // uClientId untouched.
    if (ullValue > UINT32_MAX)
        return false;
    uClientId = uint32_t(ullValue);
    return true;
}

CZuError CScanJobSolrCloud::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CScannerOptions> ptrOptions;
    error = m_ptrScanJobCallback ? m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions)
                                 : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The job has no callback");
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strValue;
    // A missing SolrC is only logged and the job goes on without an id written here, unlike a
    // malformed one, which ends this step with an error.
    if (ptrArgs->GetOption("SolrC", strValue).IsError())
    {
        LOG(-1, "Failed to get Solr cloud client ID");
        return CZuError::Success();
    }
    // A client id that is not a number would silently back up the collections of client 0.
    uint32_t uClientId = 0;
    if (!ParseClientId(strValue, uClientId))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Solr cloud client ID [%s] is not a number", strValue.c_str());
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "ScannerOptions not set");
    SXScannerConfigurationBagId::idSolrCloudClientID.Write(*ptrBag, uClientId);
    LOG(1, "Solr cloud client ID = [%u]", uClientId);
    return CZuError::Success();
}

CZuError CScanJobSolrCloud::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    m_ptrSubclientContent = MakeNoThrow<CSubclientContentSolrCloud>(m_strApplicationId, m_strClientName, tsReferenceTime);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}
