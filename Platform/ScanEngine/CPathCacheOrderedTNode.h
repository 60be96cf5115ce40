#pragma once

// A node of the dir-change index as a comparison hands it to its callback: the scan data of one
// folder (CPathCacheScanData, which holds the record's item information).
template <typename T>
class CPathCacheOrderedTNode
{
public:
    CPathCacheOrderedTNode() {}
    explicit CPathCacheOrderedTNode(const T& data) : m_data(data) {}

    T& GetData() { return m_data; }
    const T& GetData() const { return m_data; }

private:
    T m_data;
};
