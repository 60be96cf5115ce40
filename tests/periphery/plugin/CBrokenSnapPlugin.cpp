// A snapshot plug-in that breaks the factory contract: its volume factory makes no manager and it
// has no GPFS factory at all. The loader tests put it where the plug-in is looked for.
#include "Scan/Brindle/CBrindleNativeSnapManager.h"

extern "C" __attribute__((visibility("default"))) CBrindleNativeSnapManager* GetBrindleNativeSnapManager()
{
    return nullptr;
}
