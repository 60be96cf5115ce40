/*
 * Sets up the fuzz targets' scratch environment on the first call; later calls only return the
 * same path.
 */
#include "FuzzSupport.h"

#include <stdlib.h>

#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"

const std::string& FuzzPrivateHome()
{
    static const std::string home = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/skerro_fuzz_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
        {
            perror("mkdtemp");
            abort();
        }
        setenv("SKERRO_HOME", buffer.data(), 1);
        // The harness's own folder holds its inputs too: it is confirmed as the agent home.
        setenv(CAgentHome::kConfirmVariable, buffer.data(), 1);
        // atexit takes a plain function pointer, so the lambda captures nothing and finds the
        // folder through SKERRO_HOME, which must stay unchanged until exit.
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(getenv("SKERRO_HOME"), ignored);
        });
        g_ptrLogWriter->Open("/dev/null");
        return std::string(buffer.data());
    }();
    return home;
}
