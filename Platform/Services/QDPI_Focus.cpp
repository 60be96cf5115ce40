/*
 * Holds the instance and client name for the whole process; one mutex guards both, and getters
 * return copies.
 */
#include "Platform/Services/QDPI_Focus.h"

#include <unistd.h>

#include <mutex>

namespace
{
std::mutex g_lock;
std::string g_instance;
std::string g_clientName;
} // namespace

void QDPI_Focus::setFocus(const std::string& instance)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_instance = instance;
}

std::string QDPI_Focus::getFocus()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_instance;
}

void QDPI_Focus::setFocusClientName(const std::string& clientName)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_clientName = clientName;
}

std::string QDPI_Focus::getFocusClientName(bool fallBackToHost)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Without the fallback, an unset name is returned as an empty string.
        if (!g_clientName.empty() || !fallBackToHost)
            return g_clientName;
    }
    // Zeroed and filled one byte short, so a cut-off name still ends in a null.
    char host[256] = {0};
    if (gethostname(host, sizeof(host) - 1) != 0)
        return std::string();
    std::string name(host);
    // "node1.lan" gives "node1"; without a dot the whole name stays.
    return name.substr(0, name.find('.'));
}
