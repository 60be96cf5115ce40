/*
 * Answers questions about one index-server role from a fixture that Initialize loads into the
 * object. Initialize must succeed before GetNodeList or GetFiles, which otherwise fail; both look
 * the role up again by its current name. These calls record themselves in the job journal first,
 * so a failure there ends the call before it does its work. DeleteStateFiles is static and needs
 * no initialised object.
 */
#include "Platform/IndexServer/CDeVaruApi.h"

#include <unistd.h>

#include <cerrno>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"

// Leaves the client name and node client empty, which is enough for GetNodeList; GetFiles needs
// the node client that the other constructor takes.
CDeVaruApi::CDeVaruApi(uint32_t uClientId, const std::string& strJobResults, const std::string& strRole,
                       const std::string& /*strReserved*/, QDJobCtrlClient* pJobControl)
    : m_uClientId(uClientId), m_strJobResults(strJobResults), m_strRole(strRole), m_pJobControl(pJobControl),
      m_bMetadata(false), m_bInitialized(false)
{
}

CDeVaruApi::CDeVaruApi(uint32_t uClientId, const std::string& strClientName, const std::string& strJobResults,
                       const std::string& strRole, const std::string& strNodeClient, QDJobCtrlClient* pJobControl)
    : m_uClientId(uClientId), m_strClientName(strClientName), m_strJobResults(strJobResults), m_strRole(strRole),
      m_strNodeClient(strNodeClient), m_pJobControl(pJobControl), m_bMetadata(false), m_bInitialized(false)
{
}

CDeVaruApi::~CDeVaruApi() {}

CZuError CDeVaruApi::Initialize()
{
    CZuError error = CIndexServerFixture::Journal(
        FXLOC, "DeVaruInitialize",
        std::to_string(m_uClientId) + " " + CJobJournal::Quote(m_strClientName) + " " + CJobJournal::Quote(m_strRole) +
            " " + CJobJournal::Quote(m_strNodeClient));
    // Returned without Push, because Journal was given this method's own location for the error.
    if (error.IsError())
        return error;
    error = CIndexServerFixture::Load(m_fixture);
    if (error.IsError())
        return error.Push(FXLOC);
    const CIndexServerFixture::SRole* pRole = m_fixture.FindRole(m_strRole);
    if (!pRole)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kIndexServerRoleUnknown, "Role [%s] is unknown to the index server", m_strRole.c_str())
            .Advise(EAdvice::eRoleUnknown, {m_strRole});
    if (pRole->fail == "init")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server cannot prepare role [%s]", m_strRole.c_str());
    // Set last, so an unknown role or a failed load leaves a new object refusing the listing
    // calls.
    m_bInitialized = true;
    return CZuError::Success();
}

CZuError CDeVaruApi::GetNodeList(std::list<std::string>& listNodes)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "DeVaruGetNodeList", CJobJournal::Quote(m_strRole));
    if (error.IsError())
        return error;
    if (!m_bInitialized)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server API is not initialized");
    const CIndexServerFixture::SRole* pRole = m_fixture.FindRole(m_strRole);
    // The role is checked again because SetCurrentRole may have changed it since Initialize.
    if (!pRole || pRole->fail == "nodeList")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server cannot list the nodes of role [%s]", m_strRole.c_str());
    // Appends to the caller's list without clearing it, so names already there stay.
    for (const CIndexServerFixture::SNode& node : pRole->nodes)
        listNodes.push_back(node.client);
    return CZuError::Success();
}

// Streams the node's collections one after another to the same callback. The first error stops the
// listing, and items delivered before it are not taken back, so a caller must treat them as
// partial.
CZuError CDeVaruApi::GetFiles(CSolrItemCallBack& callback)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "DeVaruListFiles",
                                                  CJobJournal::Quote(m_strRole) + " " + CJobJournal::Quote(m_strNodeClient));
    if (error.IsError())
        return error;
    if (!m_bInitialized)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server API is not initialized");
    const CIndexServerFixture::SRole* pRole = m_fixture.FindRole(m_strRole);
    const CIndexServerFixture::SNode* pNode = pRole ? m_fixture.FindNode(*pRole, m_strNodeClient) : nullptr;
    if (!pNode)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Node [%s] holds nothing of role [%s]", m_strNodeClient.c_str(),
                                       m_strRole.c_str());
    for (const CIndexServerFixture::SCollection& collection : pNode->collections)
    {
        error = CIndexServerFixture::ListCollection(collection, callback);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CDeVaruApi::DeleteStateFiles(const std::string& strFolder)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "DeVaruDeleteStateFiles", CJobJournal::Quote(strFolder));
    if (error.IsError())
        return error;
    CIndexServerFixture fixture;
    // The fixture matters here only for its failure switch; when it cannot be loaded, the deletion
    // goes ahead all the same.
    if (!CIndexServerFixture::Load(fixture).IsError() && fixture.failDeleteStateFiles)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Index server state files of [%s] cannot be deleted", strFolder.c_str());
    const std::string path = strFolder + "/" + kStateFile;
    // A missing state file counts as deleted, so the call can be repeated.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot delete [%s]", path.c_str());
    return CZuError::Success();
}
