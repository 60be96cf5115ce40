#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Base/CZuError.h"

// Event messages for the job manager, built with their arguments. The job manager fills the
// message's text from the arguments, in order; a text pushed onto an event message (Push) is a
// note for the log and never reaches the job manager. What the person must read about an event
// or pending cause goes into its arguments.
class FXEventMessage
{
public:
    // The event-message error (FXErrorUtil::ErrorEventMessage) with these text arguments.
    static CZuError Make(const FXCodeLocation& location, uint32_t message, std::initializer_list<std::string> arguments);
};
