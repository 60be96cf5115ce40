// bench_walk: scans one folder with the scan arbiter and the directory walker (folder-level
// multithreading over all cores) and prints items per second and the peak resident memory.
//
//   bench_walk ROOT [--threads N] [--mode count|collect|collect-shared] [--out DIR]
//
// count           every scan thread's chain only counts items
// collect         every scan thread writes its own collect file (CFlatCollectFile); the files
//                 are closed together as one pass
// collect-shared  all threads write one collect file (CUnixThreadFlatCollectFile)
//
// Exit status, as find's: 0 when every entry was read, 1 when some could not be (a folder that
// cannot be opened or listed, an entry whose status cannot be read: counted on stderr) or the
// scan failed, 2 for a malformed command line.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

namespace
{
class CCountingConsumer : public CItemConsumer
{
public:
    virtual CZuError Process(const CItemPtr&)
    {
        IncrementProcessedItemsCount();
        return CZuError::Success();
    }
};

// Counts the failed items the walker reports (a folder it cannot open or list, an entry whose
// status it cannot read).
class CFailureCounter : public CItemConsumer
{
public:
    virtual CZuError Process(const CItemPtr&)
    {
        m_failures.fetch_add(1);
        return CZuError::Success();
    }
    uint64_t Failures() const { return m_failures.load(); }

private:
    std::atomic<uint64_t> m_failures{0};
};

class CBenchCallback : public CScannerCallback
{
public:
    CBenchCallback(const std::string& mode, const std::string& outFolder) : m_mode(mode), m_outFolder(outFolder) {}

    virtual CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CItemConsumerPtr ptrConsumer;
        if (m_mode == "count")
        {
            ptrConsumer = std::make_shared<CCountingConsumer>();
        }
        else if (m_mode == "collect")
        {
            std::string name = m_outFolder + "/Collect" + std::to_string(m_consumers.size() + 1) + ".qdf";
            auto ptrFile = std::make_shared<CFlatCollectFile>(0, name, "w");
            if (ptrFile->GetOpenError().IsError())
                return ptrFile->GetOpenError();
            ptrConsumer = ptrFile;
        }
        else
        {
            if (!m_shared)
            {
                m_shared = std::make_shared<CUnixThreadFlatCollectFile>(0, m_outFolder + "/CollectShared.qdf", "w");
                if (m_shared->GetOpenError().IsError())
                    return m_shared->GetOpenError();
                m_consumers.push_back(m_shared);
            }
            ptrConsumer = m_shared;
        }
        if (m_mode != "collect-shared")
            m_consumers.push_back(ptrConsumer);
        ptrHandler = std::make_shared<CConsumerOutputHandler>(ptrConsumer);
        return CZuError::Success();
    }

    virtual CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
    {
        ptrConsumer = m_ptrFailures;
        return CZuError::Success();
    }

    virtual void OnScannerError(CScanEngine*, CZuError& error, bool& bContinue, bool& bReportFailure, bool& bAbortScan)
    {
        m_errors.fetch_add(1);
        fprintf(stderr, "bench_walk: %s\n", error.AsString().c_str());
        bContinue = true;
        bReportFailure = true;
        bAbortScan = false;
    }

    // Counts the items and closes the collect files of the pass together; false when a file
    // could not be written.
    bool Finish(uint64_t& items)
    {
        items = 0;
        std::vector<CFlatCollectFile*> files;
        for (const CItemConsumerPtr& ptrConsumer : m_consumers)
        {
            items += ptrConsumer->getProcessedItemsCount();
            if (auto pFile = dynamic_cast<CFlatCollectFile*>(ptrConsumer.get()))
                files.push_back(pFile);
        }
        CZuError error = CFlatCollectFile::ClosePass(files);
        if (error.IsError())
            fprintf(stderr, "bench_walk: closing the collect files failed: %s\n", error.AsString().c_str());
        return !error.IsError();
    }
    // Each failure reaches both the error hook and the failure consumer.
    uint64_t Failures() const { return std::max(m_ptrFailures->Failures(), m_errors.load()); }

private:
    std::string m_mode;
    std::string m_outFolder;
    std::mutex m_lock;
    std::vector<CItemConsumerPtr> m_consumers;
    std::shared_ptr<CUnixThreadFlatCollectFile> m_shared;
    std::shared_ptr<CFailureCounter> m_ptrFailures = std::make_shared<CFailureCounter>();
    std::atomic<uint64_t> m_errors{0};
};

const char kUsage[] = "usage: bench_walk ROOT [--threads N] [--mode count|collect|collect-shared] [--out DIR]\n";

// A whole decimal number from 1 to 256.
bool ParseThreads(const char* text, int& threads)
{
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno || end == text || *end || value < 1 || value > 256)
        return false;
    threads = int(value);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::string root;
    int threads = int(std::thread::hardware_concurrency());
    std::string mode = "count";
    std::string outFolder = "/tmp";
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--threads" && hasValue)
        {
            if (!ParseThreads(argv[++i], threads))
            {
                fprintf(stderr, "bench_walk: --threads wants a number from 1 to 256, not [%s]\n%s", argv[i], kUsage);
                return 2;
            }
        }
        else if (arg == "--mode" && hasValue)
            mode = argv[++i];
        else if (arg == "--out" && hasValue)
            outFolder = argv[++i];
        else if (arg == "-h" || arg == "--help")
        {
            fputs(kUsage, stdout);
            return 0;
        }
        else if (arg == "--threads" || arg == "--mode" || arg == "--out")
        {
            fprintf(stderr, "bench_walk: %s wants a value\n%s", arg.c_str(), kUsage);
            return 2;
        }
        else if (arg.compare(0, 1, "-") == 0)
        {
            fprintf(stderr, "bench_walk: unknown option [%s]\n%s", arg.c_str(), kUsage);
            return 2;
        }
        else if (!root.empty())
        {
            fprintf(stderr, "bench_walk: one ROOT only, extra argument [%s]\n%s", arg.c_str(), kUsage);
            return 2;
        }
        else
            root = arg;
    }
    if (root.empty())
    {
        fprintf(stderr, "bench_walk: no ROOT given\n%s", kUsage);
        return 2;
    }
    if (root[0] != '/')
    {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
        {
            fprintf(stderr, "bench_walk: cannot tell the current folder: %s\n", strerror(errno));
            return 1;
        }
        root = std::string(cwd) + "/" + root;
    }
    if (mode != "count" && mode != "collect" && mode != "collect-shared")
    {
        fprintf(stderr, "bench_walk: unknown mode [%s]\n%s", mode.c_str(), kUsage);
        return 2;
    }
    g_ptrLogWriter->SetLevel(-1);

    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("EnableFolderLevelMultithread", true);
    bag->Write("MaxWorkers", int32_t(threads));
    auto callback = std::make_shared<CBenchCallback>(mode, outFolder);
    CZuError error = callback->SetScannerConfigurationBag(bag);
    auto manager = std::make_shared<CWorkUnitManager>(1);
    manager->SetConfigurationBag(bag);
    if (!error.IsError())
        error = manager->AssignSourceWorkUnit(root);
    std::list<std::string> none;
    if (!error.IsError())
        error = manager->FinalizeWorkUnits(none, none, none, none, none);
    if (error.IsError())
    {
        fprintf(stderr, "%s\n", error.AsString().c_str());
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    CScanArbiter arbiter(1, 1, callback);
    error = arbiter.SetScannerConfigurationBag(bag);
    if (!error.IsError())
        error = arbiter.Run(manager);
    uint64_t items = 0;
    const bool closed = callback->Finish(items);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (error.IsError())
        fprintf(stderr, "bench_walk: %s\n", error.AsString().c_str());
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const uint64_t failures = callback->Failures();
    printf("mode %s threads %d items %llu failures %llu seconds %.3f items_per_second %.0f peak_rss_mb %.1f\n",
           mode.c_str(), threads, (unsigned long long)items, (unsigned long long)failures, seconds,
           seconds > 0 ? items / seconds : 0.0, usage.ru_maxrss / 1024.0);
    if (failures)
        fprintf(stderr, "bench_walk: %llu failures (entries or folders that could not be read)\n",
                (unsigned long long)failures);
    return error.IsError() || failures || !closed ? 1 : 0;
}
