/*
 * Keeps one process-wide instance behind a mutex. GetInstance hands out a shared copy, so an
 * instance in use outlives its replacement by SetInstance.
 */
#include "Platform/JobManager/ISendEventInterface.h"

#include <mutex>

namespace
{
std::mutex g_lock;
std::shared_ptr<ISendEventInterface> g_instance;
} // namespace

ISendEventInterface::~ISendEventInterface() {}

std::shared_ptr<ISendEventInterface> ISendEventInterface::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_instance;
}

void ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface> instance)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_instance = instance;
}
