#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"

// The job-information metadata that a job stored with its index, as the index library's stand-in
// keeps it: one file per job, "<agent home>/Server/index/jobinfo_<job id>.txt", holding named
// containers of typed values:
//
//   [Snap]
//   numberOfStreams=int32:4
//   DCFreezeDoneByQDFSSnap=bool:true
//   volumes=string:/data:/home
//
// A container is a "[name]" line followed by its "key=kind:value" lines; it may hold no value.
// Kinds: bool ("true"/"false"), int32, uint32, int64, uint64 (decimal), string. Container names,
// keys and string values are escaped as in the agent settings file ("\\", "\xHH"; "]" in names,
// "=" "[" "]" in keys, outer blanks), so every byte string round-trips. Blank lines are ignored;
// any other line makes the whole file malformed (Win32 13 naming the line), never half-read.
class CJobInfoMetadataFile
{
public:
    typedef std::map<std::string, CBagPtr> Containers;

    static std::string PathFor(int64_t jobId);

    // The job's containers. A job without a file has none (success). A file that cannot be read
    // (a symbolic link in its place, too large, ...) or is malformed is an error; the containers
    // are then left as they were.
    static CZuError Load(int64_t jobId, Containers& containers);
    // Replaces the job's file with these containers (written whole under a temporary name and
    // renamed, mode 0640). An any-typed value cannot be stored: Win32 1630, nothing written.
    static CZuError Save(int64_t jobId, const Containers& containers);
    // Stores one value in a container of the job's file (created when missing), keeping the rest.
    template <typename T>
    static CZuError StoreValue(int64_t jobId, const std::string& container, const std::string& key, const T& value)
    {
        Containers containers;
        CZuError error = Load(jobId, containers);
        if (error.IsError())
            return error;
        CBagPtr& bag = containers[container];
        if (!bag)
            bag = std::make_shared<CBag>();
        bag->Write(key, value);
        return Save(jobId, containers);
    }

    // The text form (Parse leaves the containers untouched on error; the error names the line).
    static CZuError Parse(const std::string& text, Containers& containers);
    static CZuError Render(const Containers& containers, std::string& text);
};
