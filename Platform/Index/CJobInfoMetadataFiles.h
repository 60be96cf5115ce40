#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"

// The files an earlier job stored with its index, container by container, as the index
// library's stand-in keeps them: "<agent home>/Server/index/files_<job id>/<container>/<name>".
// Container and file names are single path components (no "/", not "." or "..", a file name not
// empty); another name is Win32 87. The unnamed container "" (the job's own files, as the
// snapshot jobs' "FilterTot.qdf") is kept in the folder ".default". Files are read through the safe-open path (regular files only, no
// link followed, at most FXFile::kMaxSmallFileBytes) and written whole (temporary name, rename).
class CJobInfoMetadataFiles
{
public:
    static constexpr const char* kUnnamedContainerFolder = ".default";

    static std::string FolderFor(int64_t jobId, const std::string& strContainer);
    // Whether strName can name a file of a container: one path component, not empty.
    static bool IsFileName(const std::string& strName);

    // Stores one file of a container (tests and the tools that stand in for the index).
    static CZuError Store(int64_t jobId, const std::string& strContainer, const std::string& strName,
                          const std::string& strContent);
    // The names of the container's regular files, in byte order; Win32 1168 when the job has no
    // such container.
    static CZuError List(int64_t jobId, const std::string& strContainer, std::list<std::string>& listNames);
    // Copies one file of the container to strLocalPath (replacing it); Win32 1168 when the file
    // is not in the container.
    static CZuError Fetch(int64_t jobId, const std::string& strContainer, const std::string& strName,
                          const std::string& strLocalPath);
};
