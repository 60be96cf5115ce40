#pragma once
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Base/CZuError.h"
#include "Scan/COutputResources.h"
#include "Scan/ISplitCollectFiles.h"

class CFileNameFactory;
class CFlatCollectFile;
class CPostProcessingOptions;

// Cuts each volume's collect file into consecutive parts of about equal data (as many as the
// options' split count; no part past about 2,000,000,000 bytes) so that the backup streams read
// them in parallel. Every new part gets the next collect number and its own output-resources
// record at the end of the list; "split_config" says which parts came from which file. Runs on
// the job's thread once the scan threads have ended.
class CUnixSplitCollectFiles : public ISplitCollectFiles
{
public:
    CUnixSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                           const std::shared_ptr<CFileNameFactory>& ptrFactory,
                           std::list<COutputResources>& outputResources, int nLastCollectNumber);
    ~CUnixSplitCollectFiles() override;

    CZuError Run() override;
    int CountOfAddedCollectFiles() const override { return m_nAddedFiles; }
    int GetLastCollectNumber() const { return m_nLastCollectNumber; }
    const std::map<int, std::set<int>>& GetSplitMap() const { return m_splitMap; }

    // The extent pass of the multi-stream splitter; here Win32 50 (not supported).
    virtual CZuError ProcessExtents(const std::string& strLine, int nCollect, int nPart);
    // Cuts the size off the line (the text after its last "|") and answers whether a new part
    // starts before it.
    virtual bool ShouldSplit(uint64_t ullPosition, uint64_t ullMaxDataPerPart, uint64_t ullLinesPerPart,
                             uint64_t ullDataInPart, uint64_t ullLinesInPart, std::string& strLine,
                             uint64_t& ullRemainingData, uint64_t& ullLineSize);

    // Parts never grow past this many bytes.
    static constexpr uint64_t kMaxPartBytes = 2000000000ull;

protected:
    // Run's steps. Each collect file of the list (not the parts added behind it) is closed as it
    // is when it holds no item, kept whole when it is its one part already, and otherwise moved
    // aside and its lines copied into the file and new parts (each the next collect number, with
    // its own record at the end of the list); its line of "split_config" is added to the pass.
    struct SSplitPass;
    struct SFileSplit;
    CZuError SplitCollectFile(const COutputResources& record, SSplitPass& pass);
    CZuError RewriteIntoParts(const COutputResources& record, const std::shared_ptr<CFlatCollectFile>& ptrWriter,
                              SFileSplit& file, SSplitPass& pass);
    CZuError CopyLinesIntoParts(const COutputResources& record, FILE* input, SFileSplit& file, SSplitPass& pass,
                                uint64_t& ullLineData);
    CZuError StartNextPart(const COutputResources& record, SFileSplit& file, SSplitPass& pass);

    // Sets the job's pending cause (the work file named) and answers the error.
    static CZuError WithPendingCause(const CZuError& error, const std::string& strName);
    // Opens our own moved-aside collect file: no link followed, no wait on a FIFO, regular only.
    static FILE* OpenOwnWorkFile(const std::string& strPath);

    int m_nAddedFiles;
    int m_nLastCollectNumber;
    std::list<COutputResources>& m_outputResources;
    std::shared_ptr<CPostProcessingOptions> m_ptrOptions;
    std::shared_ptr<CFileNameFactory> m_ptrFactory;
    std::map<int, std::set<int>> m_splitMap;
};
