#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"

// The minimal item that stands for a bare path: only the path and whether it is a folder. Used
// to look queued paths up and to report paths that could not be scanned. Its item bag is made on
// first request like every item's.
class DummyItem : public CItem
{
public:
    // bFile: the path is known to name a regular file (a file a job's list names), so that its
    // failure line calls it a file although it could not be examined.
    DummyItem(const std::string& strPath, bool bFolder, bool bFile = false);
    ~DummyItem() override;

    bool IsFolder() const override { return m_bFolder; }
    bool IsRegularFile() const override { return m_bFile; }
    const std::string& GetSourceFullyQualifiedItemName() const override { return m_strPath; }
    const std::string& GetFullyQualifiedItemName() const override { return m_strPath; }

    // Reports the item's path as failed: writes the error's code into the item bag as
    // "errorCode" (errno errors signed, every other kind its number unsigned; in an impersonated
    // scan EACCES and EPERM also get the text that names the user) and hands the item
    // to the scan-failure consumer. A refusal of the consumer is logged (level -1) and returned
    // with the path: the item is then neither backed up nor on the list the next job retries.
    static CZuError Report(const std::shared_ptr<DummyItem>& ptrItem, CItemConsumer& failureConsumer,
                           const CZuError& error);

private:
    bool m_bFolder;
    bool m_bFile;
    std::string m_strPath;
};
