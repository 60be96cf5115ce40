/*
 * Keeps two process-wide totals in relaxed atomics that walker threads raise and a reader polls.
 */
#include "Platform/ScanEngine/CWalkProgress.h"

#include <atomic>

namespace
{
std::atomic<uint64_t> g_items(0);
std::atomic<uint64_t> g_bytes(0);
}  // namespace

void CWalkProgress::Add(uint64_t ullItems, uint64_t ullBytes)
{
    g_items.fetch_add(ullItems, std::memory_order_relaxed);
    g_bytes.fetch_add(ullBytes, std::memory_order_relaxed);
}

void CWalkProgress::Read(uint64_t& ullItems, uint64_t& ullBytes)
{
    // Two separate loads: the pair may straddle a concurrent Add.
    ullItems = g_items.load(std::memory_order_relaxed);
    ullBytes = g_bytes.load(std::memory_order_relaxed);
}
