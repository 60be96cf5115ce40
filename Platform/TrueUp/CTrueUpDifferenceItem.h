#pragma once
#include <cstdint>
#include <memory>
#include <string>

// One difference found by a true-up comparison: the item's source path, its size in bytes, the
// folder flag, the collect field (the number of the output group whose collect file takes the
// item: the collect-file id of the scan's record) and the ACL-only flag of the scan's record.
class CTrueUpDifferenceItem
{
public:
    CTrueUpDifferenceItem() : m_ullSize(0), m_bDirectory(false), m_nCollectField(0), m_bACLOnly(false) {}
    CTrueUpDifferenceItem(const std::string& strSourcePath, uint64_t ullSize, bool bDirectory, int32_t nCollectField,
                          bool bACLOnly)
        : m_strSourcePath(strSourcePath),
          m_ullSize(ullSize),
          m_bDirectory(bDirectory),
          m_nCollectField(nCollectField),
          m_bACLOnly(bACLOnly)
    {
    }

    const std::string& GetSourcePath() const { return m_strSourcePath; }
    uint64_t GetSize() const { return m_ullSize; }
    bool IsDirectory() const { return m_bDirectory; }
    int32_t GetCollectField() const { return m_nCollectField; }
    bool IsACLOnly() const { return m_bACLOnly; }

private:
    std::string m_strSourcePath;
    uint64_t m_ullSize;
    bool m_bDirectory;
    int32_t m_nCollectField;
    bool m_bACLOnly;
};

typedef std::shared_ptr<CTrueUpDifferenceItem> CTrueUpDifferenceItemPtr;
