#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/EAdvice.h"
#include "Base/FXCodeLocation.h"

// The record behind an error value: what kind of number it was built from, the full number,
// the frames pushed on its way up, the message arguments attached to it, what a person can do about
// it (innermost first) and the errno the system answered (its own, or that of the cause it was made
// from; 0 when there is none).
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
    std::vector<SAdvice> advice;
    int answer = 0;
};
