/*
 * Prepares, but does not start, the transmitter that carries an index log job's documents.
 * Initialize runs CheckStart, which also supplies the job id, then journals the job bag under that
 * id, makes sure the job's folder exists and points a new transmitter at a file in it. The
 * transmitter is stored in m_ptrTransmitter as the last step, so an early return publishes no
 * half-configured one.
 */
#include "Platform/IndexTransmitter/CIdxLogWriterInitHYV.h"

#include <string.h>

#include <map>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

CIdxLogWriterInitHYV::CIdxLogWriterInitHYV() {}

CIdxLogWriterInitHYV::~CIdxLogWriterInitHYV() {}

CZuError CIdxLogWriterInitHYV::Initialize(std::shared_ptr<CBag> ptrJobBag, QDJobCtrlClient* pJobControl,
                                          QDBkpJobClient* /*pJobClient*/,
                                          std::shared_ptr<CSolrTransmitterCallback> ptrCallback)
{
    int64_t llJobId = 0;
    CZuError startError = CheckStart(ptrJobBag, pJobControl, llJobId);
    if (startError.IsError())
        return startError;

    std::string strDump = ptrJobBag->Dump();
    size_t start = 0;
    while (start < strDump.size())
    {
        // The last line may have no newline, so the end of the text closes it: for "a=1\nb=2" the
        // first pass takes positions 0 to 3 and resumes at 4, the second takes 4 to 7.
        size_t end = strDump.find('\n', start);
        if (end == std::string::npos)
            end = strDump.size();
        const std::string strLine = strDump.substr(start, end - start);
        // A job token is a secret: its key is left out of the record.
        const std::string strKey = strLine.substr(0, strLine.find('='));
        const bool bSecret = strcasestr(strKey.c_str(), "token") != nullptr;
        if (end > start && !bSecret && !CJobJournal::RecordCall(llJobId, "IdxLogWriterKey", CJobJournal::Quote(strLine)))
            return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The index log writer cannot record its options"));
        start = end + 1;
    }
    boost::any anyPaths;
    if (!ptrJobBag->ReadAny(kMountPathsKey, anyPaths).IsError())
    {
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so a missing or differently typed map is passed over and the set-up goes on.
        const auto* pPaths = boost::any_cast<std::map<std::string, std::string>>(&anyPaths);
        if (pPaths)
            for (const auto& entry : *pPaths)
                if (!CJobJournal::RecordCall(llJobId, "IdxLogWriterMountPath",
                                             CJobJournal::Quote(entry.first) + " " + CJobJournal::Quote(entry.second)))
                    return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The index log writer cannot record its options"));
    }

    std::string strFile = CAgentHome::JobDirectory(llJobId);
    CZuError error = CAgentHome::EnsureFolder(strFile);
    if (error.IsError())
        return Fail(error.Push(FXLOC, "The index log writer has no folder"));
    FXPath::Append(strFile, kDocumentFile, 0);
    CSolrTransmitterPtr ptrTransmitter = std::make_shared<CSolrTransmitter>(1);
    ptrTransmitter->SetCallback(ptrCallback);
    ptrTransmitter->SetDocumentFile(strFile);
    ptrTransmitter->SetScript(CSolrTransmitter::ScriptFromSettings());
    m_ptrTransmitter = ptrTransmitter;
    return CZuError::Success();
}
