#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// Parses the lines of a failure-list file for QdErrorControl. The base takes the whole line as
// the path and 0 as the error code.
class QdErrorControlCallback
{
public:
    QdErrorControlCallback() {}
    virtual ~QdErrorControlCallback() {}

    virtual CZuError ParseFailedFileEntry(const std::string& line, char delimiter, std::string& path, int64_t& errorCode);
};

typedef std::shared_ptr<QdErrorControlCallback> QdErrorControlCallbackPtr;
