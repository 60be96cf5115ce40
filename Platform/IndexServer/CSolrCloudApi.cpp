/*
 * Answers index-server queries from a fixture that is loaded on first need and then kept in the
 * object. Role-wide calls work on the current role, which the constructor, SetCurrentRole or
 * GetCollectionName sets. For a single collection, the setters come first, then Initialize finds
 * and copies the collection, and GetFiles lists that copy into the callback. The journaled
 * operations write their entry before any other work, so a scripted failure ends them before the
 * fixture is consulted.
 */
#include "Platform/IndexServer/CSolrCloudApi.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"

CSolrCloudApi::CSolrCloudApi(uint32_t uClientId, const std::string& strRole, QDJobCtrlClient* pJobControl, bool bFlag)
    : m_uClientId(uClientId), m_strRole(strRole), m_pJobControl(pJobControl), m_bFlag(bFlag), m_bMetadata(false),
      m_bLoaded(false), m_bInitialized(false)
{
}

CSolrCloudApi::~CSolrCloudApi() {}

// m_bLoaded is set only after a successful load, so a failed one is tried again on the next call.
// The location is the calling operation's, which makes the error point there.
CZuError CSolrCloudApi::Fixture(const FXCodeLocation& location)
{
    if (m_bLoaded)
        return CZuError::Success();
    CZuError error = CIndexServerFixture::Load(m_fixture);
    if (error.IsError())
        return error.Push(location);
    m_bLoaded = true;
    return CZuError::Success();
}

// Looks the role up anew on each call, so a changed m_strRole takes effect at once. pRole is null
// when the role is unknown and untouched when the fixture cannot be loaded.
CZuError CSolrCloudApi::CurrentRole(const FXCodeLocation& location, const CIndexServerFixture::SRole*& pRole)
{
    CZuError error = Fixture(location);
    if (error.IsError())
        return error;
    pRole = m_fixture.FindRole(m_strRole);
    if (!pRole)
        return FXErrorUtil::ErrorWin32(location, FXWin32::kIndexServerRoleUnknown, "Role [%s] is unknown to the index server", m_strRole.c_str())
            .Advise(EAdvice::eRoleUnknown, {m_strRole});
    return CZuError::Success();
}

CZuError CSolrCloudApi::GetCollectionName(const std::string& strRole)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "SolrGetCollectionName",
                                                  std::to_string(m_uClientId) + " " + CJobJournal::Quote(strRole));
    if (error.IsError())
        return error;
    // Set before the lookup because CurrentRole searches for m_strRole. The role stays current
    // even when the lookup or the scripted failure below returns an error.
    m_strRole = strRole;
    const CIndexServerFixture::SRole* pRole = nullptr;
    error = CurrentRole(FXLOC, pRole);
    if (error.IsError())
        return error;
    if (pRole->fail == "collectionName")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server cannot name the collections of role [%s]", strRole.c_str());
    return CZuError::Success();
}

// Gives the fixture's address, not the one stored by SetSolrUrl. strUrl is left alone when the
// load fails.
CZuError CSolrCloudApi::GetSolrUrl(std::string& strUrl)
{
    CZuError error = Fixture(FXLOC);
    if (error.IsError())
        return error;
    strUrl = m_fixture.url;
    return CZuError::Success();
}

// Adds to mapNodes without clearing it, so a second call with the same map would list each
// collection twice. The failure checks come before the loops, so an error leaves the map
// unchanged.
CZuError CSolrCloudApi::StartBackup(MAP_NODE_TO_COLLECTION& mapNodes)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "SolrStartBackup", CJobJournal::Quote(m_strRole));
    if (error.IsError())
        return error;
    const CIndexServerFixture::SRole* pRole = nullptr;
    error = CurrentRole(FXLOC, pRole);
    if (error.IsError())
        return error;
    if (pRole->fail == "startBackup")
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server refused to start the backup of role [%s]",
                                       m_strRole.c_str());
    // The map entry is created in the inner loop, so a node without collections does not appear in
    // the map at all.
    for (const CIndexServerFixture::SNode& node : pRole->nodes)
        for (const CIndexServerFixture::SCollection& collection : node.collections)
        {
            // Just the name and the metadata mark are filled in; configName, shards and properties
            // stay empty.
            CollectionInfo info;
            info.name = collection.name;
            info.isMetadata = collection.metadata;
            mapNodes[node.client].push_back(info);
        }
    return CZuError::Success();
}

CZuError CSolrCloudApi::GetHostName(const std::string& strNodeClient, std::string& strHost)
{
    CZuError error = CIndexServerFixture::Journal(FXLOC, "SolrGetHostName", CJobJournal::Quote(strNodeClient));
    if (error.IsError())
        return error;
    error = Fixture(FXLOC);
    if (error.IsError())
        return error;
    // Uses find because operator[] would add an empty host name for an unknown node instead of
    // revealing it.
    auto it = m_fixture.hosts.find(strNodeClient);
    if (it == m_fixture.hosts.end())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Index server knows no host of node [%s]", strNodeClient.c_str());
    strHost = it->second;
    return CZuError::Success();
}

// Needs role, client and collection name set beforehand. An unknown node and a collection absent
// from a known node end in the same not-found error.
CZuError CSolrCloudApi::Initialize()
{
    CZuError error = CIndexServerFixture::Journal(
        FXLOC, "SolrInitialize",
        CJobJournal::Quote(m_strUrl) + " " + CJobJournal::Quote(m_strRole) + " " + CJobJournal::Quote(m_strCollection) +
            " " + CJobJournal::Quote(m_strClient) + " " + CJobJournal::Quote(m_strHost) + " " + std::to_string(m_uClientId));
    if (error.IsError())
        return error;
    const CIndexServerFixture::SRole* pRole = nullptr;
    error = CurrentRole(FXLOC, pRole);
    if (error.IsError())
        return error;
    const CIndexServerFixture::SNode* pNode = m_fixture.FindNode(*pRole, m_strClient);
    if (pNode)
        for (const CIndexServerFixture::SCollection& collection : pNode->collections)
            if (collection.name == m_strCollection)
            {
                if (collection.fail == "init")
                    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server cannot prepare collection [%s]",
                                                   m_strCollection.c_str());
                // A copy, so GetFiles keeps listing this collection even if the setters are called
                // afterwards; they would change only what it journals.
                m_collection = collection;
                m_bInitialized = true;
                return CZuError::Success();
            }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Collection [%s] of role [%s] is not on node [%s]", m_strCollection.c_str(),
                                   m_strRole.c_str(), m_strClient.c_str());
}

// The journal entry comes before the check for Initialize, so a call made too early is journaled
// as well. Errors from the callback or the listing are returned unchanged.
CZuError CSolrCloudApi::GetFiles(CSolrItemCallBack& callback)
{
    CZuError error = CIndexServerFixture::Journal(
        FXLOC, "SolrListFiles", CJobJournal::Quote(m_strRole) + " " + CJobJournal::Quote(m_strCollection) + " " +
                                    CJobJournal::Quote(m_strClient));
    if (error.IsError())
        return error;
    if (!m_bInitialized)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Index server API is not initialized");
    return CIndexServerFixture::ListCollection(m_collection, callback);
}
