#pragma once
#include <iosfwd>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The "skerro-hsm" command: what the archiver does to files on this machine, through the HSM
// stand-in (Platform/HSM), for trying the archiving scan and for tests.
//
//   stub <file> [--type <n>] [--ref1 <n>] [--ref2 <n>] [--ref3 <n>] [--owner-app-id <n>]
//               [--owner-app-guid <text>] [--data-version <text>] [--migration-time <unix s>]
//        the file becomes a stub (data kept in the archive store, released from the file);
//        defaults: type 2, ref1 2, ref2 the current time, ref3 the file's inode number, owner
//        0 and "", data version "", migration time now; refused for a file another run is
//        stubbing or recalling, that another process has open, that changes or is opened
//        meanwhile, or that carries stub data already; a file a stopped run left half stubbed is
//        settled first
//   recall <file>                      the stub's data comes back from the archive store as a
//        new file put in the stub's place; refused (the file left as it is) when the file no
//        longer matches its stub data, belongs to another owner than the stubbed file, is open
//        for writing, or its archive copy does not have the sealed checksum
//   cache-entry <file> [--root <dir>] [--offset-1000]
//        the stub's record (its blob, the stub data; not the file's data) goes into the stub cache
//        (root: the option, else the setting "StubCacheRoot" of section "HSM"), the entry the
//        re-stubbing evaluator reads; --offset-1000 puts 1000 "#" bytes before it, the other layout
//        the evaluator reads; prints the entry's path. The archive copy is not looked at: the
//        entry holds no data of the file, and the evaluator that reads it never reads the copy
//   watched                            lists the watched volumes, one a line
//   help
//
// Every command refuses an agent home that does not exist (a mistyped SKERRO_HOME) or that cannot
// be used (exit code 1): nothing is made and no data moves. What to do about the agent
// home is said in the words of every program of the agent (CAgentHomeAdvice). A folder, a device
// or a FIFO is no file to stub, recall or cache.
//
// A file whose name begins with "-" is given as "./-name".
//
// Exit codes: 0 done, 1 failed, 2 malformed command line.
class CHsmTool
{
public:
    static int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
    // "<command> --help" (or -h) prints the usage (code 0); another word beginning with "-" where
    // the file is expected is a mistake (code 2). True when the command line is answered so,
    // before any agent home is looked at.
    static bool AnswerOptionWord(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, int& code);
    static void PrintUsage(std::ostream& out);
    // Whether the word is one of the commands (stub, recall, cache-entry, watched).
    static bool IsCommand(const std::string& word);
    // The agent home refused (CAgentHome::CheckRoot) said for the command, with what to do about
    // it; code 1.
    static int RefuseHome(const std::string& command, const CZuError& refused, std::ostream& err);
};
