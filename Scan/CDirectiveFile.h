#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// A directive file names what an ad-hoc or on-demand job backs up, so whoever can write it decides
// what a privileged agent reads and copies. A directive file is accepted only when the opened
// file (never the name: O_NOFOLLOW and fstat on the descriptor) is a regular file - no symbolic
// link in its place - owned by the process's effective user or by root, and writable by neither
// its group nor others. Anything else is refused with the reason logged (level -1).
class CDirectiveFile
{
public:
    // Directive files are lists of paths; a larger one is refused, never cut.
    static const size_t kMaxBytes;

    // Opens and checks the file. Errors: missing Win32 2; a symbolic link in its place errno
    // ELOOP; not a regular file Win32 13; wrong owner or writable by group or others Win32 5.
    static CZuError Check(const std::string& strPath);
    // Checks as above and reads the whole file from the checked descriptor. A file holding a zero
    // byte is no list of paths: Win32 13, naming its line.
    static CZuError Read(const std::string& strPath, std::string& strText);
    // Whether one line of a directive file (without its line feed) is read as written by every job
    // that reads such a file: an empty line is skipped; any other is an absolute path the scan
    // accepts as content, without a blank at either end or a carriage return (one job kind trims
    // them, another keeps them). False with the reason in `why`.
    static bool CheckLine(const std::string& strLine, std::string& why);
    // The directive path the scheduler keeps with the job's task (option 0), through a buffer of
    // this many bytes with its terminator: empty when there is none; a longer path is refused
    // (Win32 206), never cut; a task file that is refused or cannot be read answers its error.
    static CZuError FromTask(int64_t llJobId, size_t bufferBytes, std::string& strPath);
    // The directive path of an on-demand job's task, as FromTask; a task that names none is
    // refused (Win32 1 with words that name the job).
    // A task that gives paths instead (an ad-hoc job's content) is refused saying so.
    static CZuError OfOnDemandJob(int64_t llJobId, size_t bufferBytes, std::string& strPath);
    // Whether the job's task options give paths (the content of an ad-hoc job).
    static bool TaskGivesPaths(int64_t llJobId);
    // An on-demand job whose directive cannot be had fails with this headline over the cause.
    static CZuError OnDemandContentUnknown(const CZuError& cause, int64_t llJobId);
    // The directive lookup's test of a path: it exists (else its error with the missing text), is
    // a regular file (else Win32 2 with the other text) and passes Check. Texts take the path.
    static CZuError Validate(const std::string& strPath, const char* missingText, const char* notRegularText);
};
