// Compiled by the build tests of tests/CMakeLists.txt, once per BAGKEY_CASE: case 0 is the
// control and must compile; every other case uses a key with another kind than its own and must
// not compile. Nothing here runs.
#include <cstdint>
#include <string>

#include "Base/BagKey.h"
#include "Base/CBag.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

void BagKeyKindsProbe(CBag& bag, const CBagPtr& ptrBag)
{
#if BAGKEY_CASE == 0
    // The key's own kind, the integers that hold every value of it, and text for a text key.
    bool bHadoop = false;
    Id::idHadoopScan.TryRead(bag, bHadoop);
    Id::idHadoopScan.Write(bag, true);
    uint32_t uAppId = 0;
    uint64_t ullAppId = 0;
    int64_t llAppId = 0;
    (void)Id::idAppId.Read(bag, uAppId);
    Id::idAppId.TryRead(ptrBag, ullAppId);
    Id::idAppId.TryRead(bag, llAppId);
    Id::idAppId.Write(bag, uint16_t(7));
    long long llJob = 0;
    Id::idJobID.TryRead(bag, llJob);
    Id::idInstance.Write(bag, "instance001");
    std::string strInstance = Id::idInstance.ReadOr(ptrBag, std::string());
    boost::any anyJobType;
    (void)Id::idJobType.Read(bag, anyJobType);
    (void)strInstance;
#elif BAGKEY_CASE == 1
    // A flag read as text.
    std::string strValue;
    Id::idHadoopScan.TryRead(bag, strValue);
#elif BAGKEY_CASE == 2
    // Text written under a flag.
    Id::idHadoopScan.Write(bag, std::string("true"));
#elif BAGKEY_CASE == 3
    // A 64-bit id read into 32 bits, where a large value would read as the default.
    uint32_t uJob = 0;
    Id::idJobID.TryRead(bag, uJob);
#elif BAGKEY_CASE == 4
    // A signed value written under an unsigned key.
    Id::idAppId.Write(bag, int32_t(-1));
#elif BAGKEY_CASE == 5
    // A typed key handed to the string-keyed read, which would take any kind.
    int32_t nValue = 0;
    bag.TryRead(Id::idHadoopScan, nValue);
#endif
}
