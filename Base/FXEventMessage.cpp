/*
 * Builds an event-message error and attaches its text arguments with operator<<, in the order the
 * list gives them.
 */
#include "Base/FXEventMessage.h"

#include "Base/FXErrorUtil.h"

CZuError FXEventMessage::Make(const FXCodeLocation& location, uint32_t message, std::initializer_list<std::string> arguments)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(location, message);
    for (const std::string& argument : arguments)
        event << argument.c_str();
    return event;
}
