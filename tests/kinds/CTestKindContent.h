#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CAtomicFileWriter.h"
#include "Scan/CSubclientContent.h"

// A subclient content for tests: Process answers the scripted result and fills the content list;
// the scan-view comparison answers the scripted flag and records the file it was asked about.
// Header-only.
class CTestKindContent : public CSubclientContent
{
public:
    CTestKindContent(const std::string& strAppId, const std::string& strClientName, const CTimeStamp& referenceTime)
        : CSubclientContent(strAppId, strClientName, referenceTime)
    {
    }

    CZuError Process() override
    {
        ++processCalls;
        if (!processResult.IsError())
            GetConfiguration()->ScanContent = content;
        return processResult;
    }
    CZuError HasSubclientContentChanged(const std::string& strScanViewFile, bool& bChanged) override
    {
        comparedWith = strScanViewFile;
        bChanged = changed;
        return compareResult;
    }

    // Writes the content list, one path a line (the status file of the configuration).
    CZuError SaveSubclientStatus(const std::string& strFilePath) override
    {
        savedStatusTo = strFilePath;
        std::string text;
        for (const std::string& path : GetConfiguration()->ScanContent)
            text += path + "\n";
        return CAtomicFileWriter::WriteWholeFile(strFilePath, text);
    }

    CZuError processResult;
    std::string savedStatusTo;
    std::list<std::string> content;
    bool changed = false;
    CZuError compareResult;
    int processCalls = 0;
    std::string comparedWith;
};
