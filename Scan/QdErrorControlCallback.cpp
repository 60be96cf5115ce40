/*
 * Fallback entry parsing that ignores the delimiter, so "/a|5" stays whole as the path, and
 * accepts even an empty line.
 */
#include "Scan/QdErrorControlCallback.h"

CZuError QdErrorControlCallback::ParseFailedFileEntry(const std::string& line, char /*delimiter*/, std::string& path,
                                                      int64_t& errorCode)
{
    path = line;
    errorCode = 0;
    return CZuError::Success();
}
