#pragma once
#include <cstdint>
#include <memory>

// Makes the collect-line writers of the index-to-collect conversion for one client. The stand-in
// writes through the groups' own collect files and keeps only the client's id.
class CIndexToCollectFileWriterFactory
{
public:
    explicit CIndexToCollectFileWriterFactory(uint64_t ullClientId) : m_ullClientId(ullClientId) {}

    uint64_t GetClientId() const { return m_ullClientId; }

private:
    uint64_t m_ullClientId;
};

typedef std::shared_ptr<CIndexToCollectFileWriterFactory> CIndexToCollectFileWriterFactoryPtr;
