// bench_dirchange: records the dir-change image of a tree and compares images, as a full job and
// then an incremental job do, printing the time of each step and the peak resident memory.
//
//   bench_dirchange full ROOT --out DIR [--threads N]
//   bench_dirchange incremental ROOT --out DIR [--threads N] [--lookups] [--compare-threads N] [--no-common]
//
// full         walks ROOT (folder-level multithreading, N threads) and records every item through
//              one dir-change writer; closing the index writes DIR/DCTmp.qdf, renamed to DIR/DCTot.qdf
// incremental  loads DIR/DCTot.qdf as the earlier image, records the walk again (with --lookups
//              each item is also looked up in the earlier image, as the evaluators do), compares the
//              two images (counting gone, new and common paths) and writes DIR/DCTmp.qdf;
//              --compare-threads 1 compares on one merge thread, N > 1 in ranges on N threads
//              (default: as the scan does); --no-common answers "no handling" to paths both
//              images hold, as the scan's comparison does
//
// Exit status 0, 1 when a step failed or the walk met failures, 2 for a malformed command line.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <thread>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/ScanEngine/CPathCacheImageComparison.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
typedef std::chrono::steady_clock Clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system seconds of every thread of the process so far.
double CpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakMegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Selects every item, as a full job does, records it, and (on request) looks it up in the
// earlier image.
class CRecordingLink : public CItemConsumer
{
public:
    CRecordingLink(std::shared_ptr<IncrementalDirChange> ptrWriter, IDirChangePtr ptrPrevious)
        : m_ptrWriter(ptrWriter), m_ptrPrevious(ptrPrevious)
    {
    }
    CZuError Process(const CItemPtr& ptrItem) override
    {
        if (m_ptrPrevious &&
            m_ptrPrevious->IsPresent(ptrItem->GetSourceFullyQualifiedItemName(),
                                     ptrItem->IsFolder() ? IDirChange::eKindFolder : IDirChange::eKindOther))
            m_found.fetch_add(1, std::memory_order_relaxed);
        ptrItem->setSelected();
        return m_ptrWriter->Process(ptrItem);
    }
    uint64_t Found() const { return m_found.load(); }

private:
    std::shared_ptr<IncrementalDirChange> m_ptrWriter;
    IDirChangePtr m_ptrPrevious;
    std::atomic<uint64_t> m_found{0};
};

class CBenchCallback : public CScannerCallback
{
public:
    explicit CBenchCallback(CItemConsumerPtr ptrChain) : m_ptrChain(ptrChain) {}
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        ptrHandler = std::make_shared<CConsumerOutputHandler>(m_ptrChain);
        return CZuError::Success();
    }
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        ptrConsumer = m_ptrFailures;
        return CZuError::Success();
    }
    void OnScannerError(CScanEngine*, CZuError& error, bool& bContinue, bool& bReportFailure, bool& bAbortScan) override
    {
        m_errors.fetch_add(1);
        fprintf(stderr, "bench_dirchange: %s\n", error.AsString().c_str());
        bContinue = true;
        bReportFailure = true;
        bAbortScan = false;
    }
    uint64_t Errors() const { return m_errors.load(); }

private:
    CItemConsumerPtr m_ptrChain;
    CItemConsumerPtr m_ptrFailures = std::make_shared<CItemConsumer>();
    std::atomic<uint64_t> m_errors{0};
};

class CCountingCompare : public CPathCacheFlatFileIndexCompareCallback
{
public:
    CZuError OnInIndex1(const std::string&, CPathCacheNode&) override { return Count(gone); }
    CZuError OnInIndex1RecurseIntoDeletedFolder(const std::string&, CPathCacheNode&, bool& bRecurse) override
    {
        bRecurse = false;
        return CZuError::Success();
    }
    CZuError OnInIndex1(const std::string&, const std::string&, const std::string&, FVBasePtr) override { return Count(gone); }
    CZuError OnInIndex2(const std::string&, CPathCacheNode&) override { return Count(added); }
    CZuError OnInIndex2(const std::string&, const std::string&, const std::string&, FVBasePtr) override { return Count(added); }
    CZuError OnInBothIndexes(const std::string&, CPathCacheNode&, CPathCacheNode&) override { return Common(); }
    CZuError OnInBothIndexes(const std::string&, const std::string&, const std::string&, FVBasePtr, FVBasePtr) override
    {
        return Common();
    }
    // Paths both images hold answered "no handling" (Win32 50), as the scan's comparison does:
    // the comparison then asks about the first folder and the first item only.
    bool bNoCommon = false;
    uint64_t gone = 0;
    uint64_t added = 0;
    uint64_t common = 0;

private:
    CZuError Common()
    {
        ++common;
        return bNoCommon ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported) : CZuError::Success();
    }
    static CZuError Count(uint64_t& counter)
    {
        ++counter;
        return CZuError::Success();
    }
};

// Walks the root with the chain; false when the walk failed.
bool Walk(const std::string& root, int threads, CItemConsumerPtr ptrChain)
{
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("EnableFolderLevelMultithread", true);
    bag->Write("MaxWorkers", int32_t(threads));
    auto callback = std::make_shared<CBenchCallback>(ptrChain);
    CZuError error = callback->SetScannerConfigurationBag(bag);
    auto manager = std::make_shared<CWorkUnitManager>(1);
    manager->SetConfigurationBag(bag);
    std::list<std::string> none;
    if (!error.IsError())
        error = manager->AssignSourceWorkUnit(root);
    if (!error.IsError())
        error = manager->FinalizeWorkUnits(none, none, none, none, none);
    if (!error.IsError())
    {
        CScanArbiter arbiter(1, 1, callback);
        error = arbiter.SetScannerConfigurationBag(bag);
        if (!error.IsError())
            error = arbiter.Run(manager);
    }
    if (error.IsError())
        fprintf(stderr, "bench_dirchange: %s\n", error.AsString().c_str());
    return !error.IsError() && callback->Errors() == 0;
}

bool Check(const CZuError& error, const char* step)
{
    if (error.IsError())
        fprintf(stderr, "bench_dirchange: %s failed: %s\n", step, error.AsString().c_str());
    return !error.IsError();
}

const char kUsage[] =
    "usage: bench_dirchange full|incremental ROOT --out DIR [--threads N] [--lookups] [--compare-threads N] [--no-common]\n";
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    const std::string phase = argv[1];
    const std::string root = argv[2];
    std::string out;
    int threads = 4;
    bool bLookups = false;
    int compareThreads = 0;
    bool bNoCommon = false;
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--threads" && i + 1 < argc)
            threads = atoi(argv[++i]);
        else if (arg == "--compare-threads" && i + 1 < argc)
            compareThreads = atoi(argv[++i]);
        else if (arg == "--no-common")
            bNoCommon = true;
        else if (arg == "--lookups")
            bLookups = true;
        else
        {
            fprintf(stderr, "bench_dirchange: unknown argument [%s]\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if ((phase != "full" && phase != "incremental") || out.empty() || root.empty() || root[0] != '/' || threads < 1 ||
        threads > 256 || compareThreads < 0 || compareThreads > 256)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    g_ptrLogWriter->SetLevel(-1);
    const bool bIncremental = phase == "incremental";
    const std::string image = out + "/DCTmp.qdf";
    const std::string earlier = out + "/DCTot.qdf";

    Clock::time_point start = Clock::now();
    if (!Check(IncrementalDirChange::Init(1, image, nullptr, false, true, false), "Init"))
        return 1;
    double loadSeconds = 0;
    if (bIncremental)
    {
        Clock::time_point load = Clock::now();
        if (!Check(IncrementalDirChange::SetPreviousBackingFile(earlier), "loading the earlier image"))
            return 1;
        loadSeconds = Since(load);
    }
    Clock::time_point walk = Clock::now();
    auto writer = std::make_shared<IncrementalDirChange>(1, 1, false);
    auto link = std::make_shared<CRecordingLink>(writer, bLookups ? IncrementalDirChange::GetDirChangeInterface() : nullptr);
    const bool bWalked = Walk(root, threads, link);
    if (!Check(writer->CloseFile(), "flushing the writer"))
        return 1;
    const double walkSeconds = Since(walk);
    const size_t runs = IncrementalDirChange::GetDirChangeIndex()->GetRunCount();

    CCountingCompare counts;
    counts.bNoCommon = bNoCommon;
    double compareSeconds = 0;
    double compareCpuSeconds = 0;
    if (bIncremental)
    {
        Clock::time_point compare = Clock::now();
        const double cpuBefore = CpuSeconds();
        auto callback = std::shared_ptr<CCountingCompare>(&counts, [](CCountingCompare*) {});
        const std::shared_ptr<CPathCacheFlatFileIndex> ptrIndex = IncrementalDirChange::GetDirChangeIndex();
        if (!Check(CPathCacheImageComparison::Compare(ptrIndex, ptrIndex, callback, nullptr, nullptr, compareThreads),
                   "comparing"))
            return 1;
        compareSeconds = Since(compare);
        compareCpuSeconds = CpuSeconds() - cpuBefore;
    }
    Clock::time_point close = Clock::now();
    if (!Check(IncrementalDirChange::Close(), "writing the image"))
        return 1;
    const double closeSeconds = Since(close);
    if (!bIncremental && rename(image.c_str(), earlier.c_str()) != 0)
    {
        fprintf(stderr, "bench_dirchange: cannot rename the image: %s\n", strerror(errno));
        return 1;
    }
    printf("%s: %d threads, walk and record %.2f s (%zu runs left), load %.2f s, compare %.3f s (cpu %.3f s), write image %.2f s, "
           "total %.2f s, peak %ld MB\n",
           phase.c_str(), threads, walkSeconds, runs, loadSeconds, compareSeconds, compareCpuSeconds, closeSeconds, Since(start),
           PeakMegabytes());
    if (bIncremental)
        printf("  gone %llu, new %llu, in both %llu, found by look-ups %llu\n", (unsigned long long)counts.gone,
               (unsigned long long)counts.added, (unsigned long long)counts.common, (unsigned long long)link->Found());
    return bWalked ? 0 : 1;
}
