/*
 * Runs work on several threads and turns whatever a body throws into a CZuError, since an
 * exception leaving a std::thread would terminate the process. Run shares one body among the
 * caller and its helpers and returns after all have been joined, while CBackground runs a body
 * beside its owner and keeps the error until Join. Both go through Guard, which relies on
 * CurrentExceptionError for the conversion.
 */
#include "Platform/ScanEngine/CScanThreads.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CZuError CScanThreads::CurrentExceptionError()
{
    try
    {
        // Rethrows the exception in flight so that the handlers below can sort it by type. Outside
        // a catch block there is none, and this would terminate the process.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Not enough memory in a scan thread");
    }
    catch (const std::exception& e)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unexpected exception in a scan thread: %s", e.what());
    }
    catch (...)
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unexpected exception of unknown type in a scan thread");
    }
}

CZuError CScanThreads::Guard(const std::function<void()>& call)
{
    try
    {
        call();
        return CZuError::Success();
    }
    catch (...)
    {
        return CurrentExceptionError();
    }
}

int CScanThreads::CoreThreads(int nMax)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. nMax is
    // raised to 1 before the cast, as a negative value would become a huge unsigned one: 8 cores
    // with nMax 4 give 4, with nMax -3 give 1.
    const unsigned nCores = std::max(std::thread::hardware_concurrency(), 1u);
    return int(std::min(nCores, unsigned(std::max(nMax, 1))));
}

CZuError CScanThreads::Run(int nThreads, const Body& body, const FailureHandler& onFailure)
{
    std::mutex lock;
    CZuError first;
    // Captures by reference, so the lock, the first error, the body and the handler must outlive
    // every thread; the joins below ensure that.
    auto guarded = [&]() {
        CZuError error = Guard(body);
        if (!error.IsError())
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!first.IsError())
                first = error;
        }
        // Logging and the handler may fail too (out of memory): the thread still ends here.
        try
        {
            LOG(-1, "%s", error.AsString().c_str());
        }
        catch (...)
        {
        }
        try
        {
            if (onFailure)
                onFailure(error);
        }
        catch (...)
        {
        }
    };

    std::vector<std::thread> threads;
    try
    {
        // Only spares later reallocations; if it fails, emplace_back can still grow the vector.
        threads.reserve(nThreads > 1 ? size_t(nThreads - 1) : 0);
    }
    catch (...)
    {
    }
    for (int i = 1; i < nThreads; ++i)
    {
        try
        {
            threads.emplace_back(guarded);
        }
        catch (...)
        {
            LOG(-1, "Cannot start scan thread %d of %d", i, nThreads);
            // Leaves the loop but not the function: destroying a joinable std::thread would
            // terminate the process, so the threads already started must reach the joins.
            break;
        }
    }
    // The caller takes part too, so the body runs even when no helper started or nThreads is below
    // 1.
    guarded();
    for (std::thread& thread : threads)
        thread.join();
    return first;
}

CScanThreads::CBackground::CBackground(const Body& body)
{
    try
    {
        // Started here rather than in the initializer list because m_error is declared after
        // m_thread and must exist before the body can write it. The body is copied, but this is
        // captured, so the object must stay put until joined.
        m_thread = std::thread([this, body]() {
            CZuError error = Guard(body);
            if (error.IsError())
            {
                try
                {
                    LOG(-1, "%s", error.AsString().c_str());
                }
                catch (...)
                {
                }
            }
            m_error = error;
        });
    }
    catch (...)
    {
        LOG(-1, "Cannot start a background thread");
    }
}

CScanThreads::CBackground::~CBackground()
{
    // An owner that needs the body's outcome joins before; the error was logged on the thread.
    FXErrorUtil::Ignore(Join(), FXLOC, "the owner did not join: the body's error was logged on its thread");
}

CZuError CScanThreads::CBackground::Join()
{
    if (!m_thread.joinable())
        return CZuError::Success();
    m_thread.join();
    // Reading m_error needs no lock, since the join has ended the only thread that writes it.
    CZuError error = m_error;
    m_error = CZuError::Success();
    return error;
}
