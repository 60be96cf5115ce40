#pragma once
#include <string>
#include <vector>

// Every option a scan job of any kind reads from its command line ("-name value" or "-name"),
// in one list: the entry's, the job base's and the file-system job's options, the job-kind
// switches of the job-type identification, and the options of the job kinds built as
// placeholders so far. A host checks a command line against it before the phase starts (an
// option no job kind reads is a mistake of the person or script that wrote it) and prints its
// help from it. An option a job starts to read is added here.
class CJobCommandLineOptions
{
public:
    enum EGroup
    {
        eAgent,       // given to every job by the agent
        eFileSystem,  // read by the file-system job (and the job kinds built on it)
        eJobKind,     // switches of the job-type identification
        eSnapCatalog, // read by the snapshot catalogs
        eOtherKinds   // read by job kinds not built yet (snapshot, SnapDiff, analytics, ...)
    };

    struct Option
    {
        const char* name;       // without the dash
        const char* argument;   // the value's placeholder ("<seconds>"), null for a switch
        EGroup group;
        const char* meaning;    // one line for the help; null: listed by name only
    };

    static const std::vector<Option>& All();
    static bool IsKnown(const std::string& name);

    // The tokens of a job command line that no job kind reads: unknown option names ("-bogus")
    // and stray arguments (a token that is neither an option name nor the value after one), in
    // command-line order.
    static std::vector<std::string> Unknown(const std::vector<std::string>& arguments);
};
