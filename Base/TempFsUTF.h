#pragma once
#include <sys/stat.h>

#include <string>

typedef struct stat statBuffer_t;

// File-system calls on UTF-8 (byte-string) paths. Each answers 0, or -1 with errno set.
class TempFsUTF
{
public:
    // Status without following a final symbolic link.
    static int lstat_utf(const char* path, statBuffer_t* buffer);
    static int lstat_utf(const std::string& path, statBuffer_t* buffer) { return lstat_utf(path.c_str(), buffer); }
    // Status following symbolic links.
    static int stat_utf(const char* path, statBuffer_t* buffer);
    static int stat_utf(const std::string& path, statBuffer_t* buffer) { return stat_utf(path.c_str(), buffer); }
    static int access_utf(const char* path, int mode);
    static int access_utf(const std::string& path, int mode) { return access_utf(path.c_str(), mode); }
    static int unlink_utf(const char* path);
    static int unlink_utf(const std::string& path) { return unlink_utf(path.c_str()); }
    static int chmod_utf(const char* path, mode_t mode);
    static int chmod_utf(const std::string& path, mode_t mode) { return chmod_utf(path.c_str(), mode); }
};
