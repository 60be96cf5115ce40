#include "support/BuildTreePaths.h"

#include <mutex>
#include <set>
#include <string>

#if !defined(SKERRO_BUILD_TREE) || !defined(SKERRO_SOURCE_TREE)
#error "SKERRO_BUILD_TREE and SKERRO_SOURCE_TREE name the build folder and the source tree"
#endif

namespace skerro_test {
namespace {

// The paths handed out live as long as the program: callers keep the pointers (static tables of
// programs, arguments of exec).
const char* Kept(const char* folder, const char* relative)
{
    static std::mutex guard;
    static std::set<std::string> kept;
    std::string path = folder;
    if (relative[0] != '\0')
        path += std::string("/") + relative;
    std::lock_guard<std::mutex> lock(guard);
    return kept.insert(std::move(path)).first->c_str();
}

}  // namespace

const char* BuildTreeFile(const char* relative)
{
    return Kept(SKERRO_BUILD_TREE, relative);
}

const char* SourceTreeFile(const char* relative)
{
    return Kept(SKERRO_SOURCE_TREE, relative);
}

}  // namespace skerro_test
