#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"

// Reads the StubCollect files of Unix volumes for the index lookup. A line is
// "|<escaped source path>:<file id>|<stubbing time>:<data version>|<flag>"; the path is the text
// between the leading "|" and the last ":" before the next "|" (a "|" in a path is escaped, a ":"
// is not), decoded as work-file paths are.
class CClientInputReaderFactoryUnixFS
{
public:
    CClientInputReaderFactoryUnixFS() {}
    virtual ~CClientInputReaderFactoryUnixFS();

    // The source path of one line; false for a line that does not read so.
    static bool ParseLine(const std::string& strLine, std::string& strPath);
    // Calls the visitor with each line's source path, in file order; a line that does not read so
    // is Win32 13 naming the file and line, a visitor's error ends the reading and is returned.
    virtual CZuError ReadPaths(const std::string& strFile, const std::function<CZuError(const std::string&)>& visitor) const;
};
