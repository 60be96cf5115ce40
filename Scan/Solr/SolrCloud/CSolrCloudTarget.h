#pragma once
#include <string>

// What one index worker backs up: the server, the node (host and client name), the role, the
// collection and whether it is a metadata collection. The worker and its engine both carry it.
class CSolrCloudTarget
{
public:
    void SetSolrServerUrl(const std::string& strValue) { m_strServerUrl = strValue; }
    void SetNodeHostName(const std::string& strValue) { m_strNodeHostName = strValue; }
    void SetNodeClientName(const std::string& strValue) { m_strNodeClientName = strValue; }
    void SetRoleName(const std::string& strValue) { m_strRoleName = strValue; }
    void SetCollectionName(const std::string& strValue) { m_strCollectionName = strValue; }
    void SetMetadataCollection(bool bValue) { m_bMetadataCollection = bValue; }

    std::string GetRoleName() const { return m_strRoleName; }
    std::string GetCollectionName() const { return m_strCollectionName; }
    std::string GetNodeClientName() const { return m_strNodeClientName; }

protected:
    std::string m_strServerUrl;
    std::string m_strNodeHostName;
    std::string m_strNodeClientName;
    std::string m_strRoleName;
    std::string m_strCollectionName;
    bool m_bMetadataCollection = false;
};
