#pragma once
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Index/CClientInputReaderFactoryUnixFS.h"
#include "Platform/Index/CComponentCollectMap.h"

// The input of the index lookup: the StubCollect files of the listed components, read through
// the reader factory.
class CClientInputFiles
{
public:
    CClientInputFiles(const std::list<CComponentCollectMap>& listComponents,
                      const std::shared_ptr<CClientInputReaderFactoryUnixFS>& ptrFactory);
    virtual ~CClientInputFiles();

    const std::list<CComponentCollectMap>& GetComponents() const { return m_listComponents; }
    // Every source path of every listed file, component by component; the first error ends it.
    CZuError ForEachPath(const std::function<CZuError(const CComponentCollectMap&, const std::string&)>& visitor) const;

private:
    std::list<CComponentCollectMap> m_listComponents;
    std::shared_ptr<CClientInputReaderFactoryUnixFS> m_ptrFactory;
};
