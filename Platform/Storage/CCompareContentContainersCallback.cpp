#include "Platform/Storage/CCompareContentContainersCallback.h"

namespace KJ
{
CCompareContentContainersCallback::~CCompareContentContainersCallback() {}
} // namespace KJ
