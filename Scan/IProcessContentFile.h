#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CScanJobCallback;
class COutputHandler;

// A processor that re-adds items from a list after the walk (failed files, commit files): Run
// once with the job's callback; ProcessLine handles one line of the list.
class IProcessContentFile
{
public:
    IProcessContentFile() {}
    virtual ~IProcessContentFile();

    virtual CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback) = 0;
    virtual CZuError ProcessLine(std::shared_ptr<CScanJobCallback>& ptrCallback, const std::string& strLine,
                                 std::shared_ptr<COutputHandler>& ptrOutputHandler) = 0;
};

typedef std::shared_ptr<IProcessContentFile> IProcessContentFilePtr;
