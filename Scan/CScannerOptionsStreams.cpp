// Stream configuration of CScannerOptions: data access nodes and the job's stream count.
#include "Scan/CScannerOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/AutoStreamHandler.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/DistributedSubclient.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// List member holding one entry per node in both node messages. A list is written as one child
// element per entry, so an empty list leaves no trace in the text: a message that parses as its
// own kind holds its node list (possibly empty); text that does not parse holds none.
const char* const kNodeListMember = "nodes";
// Integer attribute of the backup-configuration-nodes message.
const char* const kSecondFigureMember = "dataAccessFigure";
} // namespace

CZuError CScannerOptions::GetDANInformation(ApplicationIdPtr appId, uint32_t& nodeCount, int32_t& secondFigure)
{
    nodeCount = 0;
    Subclient* subclient = appId ? appId->getSubclient() : nullptr;
    DistributedSubclient* distributed = dynamic_cast<DistributedSubclient*>(subclient);

    if (distributed != nullptr)
    {
        std::string text;
        int status = distributed->getDataAccessNodes(text);
        if (status != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Failed to retrieve list of the access nodes: %s(%d)",
                                           distributed->getErrorString(status).c_str(), status);
        CNMessageBase message(CNMessageBase::eFamilyApp, CNMessageBase::eTypeDataAccessNodes);
        if (message.unserialize(text) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Failed to retrieve the backup node list");
        nodeCount = uint32_t(message.getlistobject(kNodeListMember).size());
        secondFigure = 0;
        return CZuError::Success();
    }

    // A failing query of the backup configuration nodes does not stop a plain backup: it has no
    // nodes then. A message that the query did hand over must hold its node list.
    std::string text;
    ClientApplicationList applications;
    int status = appId ? applications.getBackupConfigNodesXML(appId.get(), text, false, 0, false, nullptr) : 1168;
    if (status != 0)
    {
        LOG(-1, "Unable to get the backup configuration nodes, error=%d; the job has no data access nodes",
            status);
        return CZuError::Success();
    }
    LOG(3, "Backup config nodes XML : [%s]", text.c_str());
    CNMessageBase message(CNMessageBase::eFamilyApp, CNMessageBase::eTypeBackupConfigurationNodes);
    if (message.unserialize(text) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unable to get backup data access node list");
    nodeCount = uint32_t(message.getlistobject(kNodeListMember).size());
    int64_t figure = 0;
    message.getint64(kSecondFigureMember, figure);
    secondFigure = int32_t(figure);
    return CZuError::Success();
}

CZuError CScannerOptions::ConfigureStreams(ApplicationIdPtr appId)
{
    Subclient* subclient = appId ? appId->getSubclient() : nullptr;
    if (subclient == nullptr)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");

    bool distributed = false;
    idDistributedFSMode.TryRead(*m_bag, distributed);

    int streams = 0;
    AutoStreamHandler::GetMaxNumberOfStreams(subclient, streams, distributed, m_dataAccessNodeCount, 0, nullptr);
    idNumStreams.Write(*m_bag, int32_t(streams));
    return CZuError::Success();
}

CZuError CScannerOptions::ConfigureStreamsAuto(ApplicationIdPtr appId)
{
    (void)appId;
    bool distributed = false;
    idDistributedFSMode.TryRead(*m_bag, distributed);

    if (!distributed)
        idNumStreams.Write(*m_bag, int32_t(1));
    else if (m_dataAccessNodeCount == 0)
    {
        LOG(-1, "Backup nodes count is zero, using default number of streams");
        idNumStreams.Write(*m_bag, int32_t(2));
    }
    else
        idNumStreams.Write(*m_bag, int32_t(m_dataAccessNodeCount * 2));

    int32_t streams = 0;
    idNumStreams.TryRead(*m_bag, streams);
    LOG(0, "Number of streams auto configured for this job : %d", streams);
    return CZuError::Success();
}
