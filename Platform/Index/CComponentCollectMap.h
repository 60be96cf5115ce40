#pragma once
#include <string>

// One entry of the index lookup's component list: a volume's component identifier (its GUID)
// and the full path of that volume's StubCollect file. A plain value: copies copy both texts.
class CComponentCollectMap
{
public:
    CComponentCollectMap(const std::string& strComponentId, const std::string& strStubCollectFile)
        : m_strComponentId(strComponentId), m_strStubCollectFile(strStubCollectFile)
    {
    }
    CComponentCollectMap(const CComponentCollectMap& other) = default;
    CComponentCollectMap& operator=(const CComponentCollectMap& other) = default;

    const std::string& GetComponentId() const { return m_strComponentId; }
    const std::string& GetStubCollectFile() const { return m_strStubCollectFile; }

private:
    std::string m_strComponentId;
    std::string m_strStubCollectFile;
};
