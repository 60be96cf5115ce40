#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/FXCodeLocation.h"

// The record behind an error value: what kind of number it was built from, the full number,
// the frames pushed on its way up and the message arguments attached to it.
class FXErrorPrivate
{
public:
    enum EKind
    {
        eKindWin32 = 1,
        eKindErrNo = 2,
        eKindQDResult = 3,
        eKindEventMessage = 8
    };

    struct Frame
    {
        FXCodeLocation location;
        std::string text;
    };

    EKind kind = eKindWin32;
    int64_t number = 0;
    std::vector<Frame> frames;
    std::vector<boost::any> arguments;
};
