#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"

// A small table file of the agent's own, one record a line. It is read whole through the safe
// open (a missing file holds no record); changes are made under an exclusive lock of
// "<file>.lock" (flock) and written back atomically (0600), so that a reader sees the table
// before or after a change, never a part of one.
class CLockedTableFile
{
public:
    // what: the file's name in messages ("auto-mount table").
    CLockedTableFile(const std::string& path, const std::string& what);

    const std::string& GetPath() const { return m_path; }

    // Hands every line that is not empty to the parser, in order; a line it refuses is Win32 13
    // "Line <n> of the <what> [<path>] does not read".
    CZuError ReadLines(const std::function<bool(const std::string& line)>& parse) const;
    // Makes the file's folder, takes the lock and, under it, loads the records, runs the change
    // and, when the change sets bChanged (also when it answers an error), writes the text of the
    // records back; a failed write is that error with writeFailed. Answers the change's result.
    CZuError Update(const std::function<CZuError()>& load, const std::function<CZuError(bool& bChanged)>& change,
                    const std::function<std::string()>& text, const std::string& writeFailed) const;

private:
    std::string m_path;
    std::string m_what;
};
