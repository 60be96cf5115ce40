/*
 * Gives the cloud platform half a single-node scanner, kept in m_ptrScanner in place of any
 * earlier one. A failed allocation comes back as an out-of-memory error, with m_ptrScanner left
 * null.
 */
#include "Scan/Solr/DeVaru/CScanJobDeVaruPrivate.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Solr/DeVaru/CDeVaruScanner.h"

CScanJobDeVaruPrivate::CScanJobDeVaruPrivate(CScanJobFileSystem* pJob) : CScanJobSolrCloudPrivate(pJob) {}

CScanJobDeVaruPrivate::~CScanJobDeVaruPrivate() {}

CZuError CScanJobDeVaruPrivate::InitializeScanner(int64_t llJobId, const std::string& strInstance,
                                                  const CScannerCallbackPtr& ptrCallback)
{
    m_ptrScanner = MakeNoThrow<CDeVaruScanner>(llJobId, strInstance, ptrCallback);
    if (!m_ptrScanner)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}
