#pragma once
#include <memory>
#include <string>

// The previous job's dir change as the evaluators see it: a presence lookup by source path and
// kind. Implementations answer concurrent lookups from every scan thread while the dir-change
// writers flush records into the same index: the evaluators take no lock around them.
class IDirChange
{
public:
    enum EKind
    {
        eKindFolder = 1,
        eKindOther = 2
    };

    virtual ~IDirChange() {}
    // True when the previous dir change records the path with this kind.
    virtual bool IsPresent(const std::string& strSourcePath, int nKind) const = 0;
};

typedef std::shared_ptr<IDirChange> IDirChangePtr;
