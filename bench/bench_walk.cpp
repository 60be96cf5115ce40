// bench_walk: scans one folder with the scan arbiter and the directory walker (folder-level
// multithreading over all cores) and prints items per second and the peak resident memory.
//
//   bench_walk ROOT [--threads N] [--mode count|collect|collect-shared] [--out DIR]
//
// count           every scan thread's chain only counts items
// collect         every scan thread writes its own collect file (CFlatCollectFile)
// collect-shared  all threads write one collect file (CUnixThreadFlatCollectFile)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

    uint64_t Finish()
    {
        uint64_t total = 0;
        for (const CItemConsumerPtr& ptrConsumer : m_consumers)
        {
            total += ptrConsumer->getProcessedItemsCount();
            if (auto ptrFile = std::dynamic_pointer_cast<CFlatCollectFile>(ptrConsumer))
            {
                CZuError error = ptrFile->Close();
                if (error.IsError())
                    fprintf(stderr, "close failed: %s\n", error.AsString().c_str());
            }
        }
        return total;
    }

private:
    std::string m_mode;
    std::string m_outFolder;
    std::mutex m_lock;
    std::vector<CItemConsumerPtr> m_consumers;
    std::shared_ptr<CUnixThreadFlatCollectFile> m_shared;
};
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: bench_walk ROOT [--threads N] [--mode count|collect|collect-shared] [--out DIR]\n");
        return 2;
    }
    std::string root = argv[1];
    int threads = int(std::thread::hardware_concurrency());
    std::string mode = "count";
    std::string outFolder = "/tmp";
    for (int i = 2; i + 1 < argc; i += 2)
    {
        if (!strcmp(argv[i], "--threads"))
            threads = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--mode"))
            mode = argv[i + 1];
        else if (!strcmp(argv[i], "--out"))
            outFolder = argv[i + 1];
    }
    if (threads < 1)
        threads = 1;
    if (mode != "count" && mode != "collect" && mode != "collect-shared")
    {
        fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    g_ptrLogWriter->SetLevel(-1);

    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("EnableFolderLevelMultithread", true);
    bag->Write("MaxWorkers", int32_t(threads));
    auto callback = std::make_shared<CBenchCallback>(mode, outFolder);
    callback->SetScannerConfigurationBag(bag);
    auto manager = std::make_shared<CWorkUnitManager>(1);
    manager->SetConfigurationBag(bag);
    CZuError error = manager->AssignSourceWorkUnit(root);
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
    arbiter.SetScannerConfigurationBag(bag);
    error = arbiter.Run(manager);
    uint64_t items = callback->Finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (error.IsError())
    {
        fprintf(stderr, "%s\n", error.AsString().c_str());
        return 1;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("mode %s threads %d items %llu seconds %.3f items_per_second %.0f peak_rss_mb %.1f\n", mode.c_str(),
           threads, (unsigned long long)items, seconds, seconds > 0 ? items / seconds : 0.0,
           usage.ru_maxrss / 1024.0);
    return 0;
}
