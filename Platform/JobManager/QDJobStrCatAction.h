#pragma once

// How the job manager applies a next-phase text.
enum QDJobStrCatAction
{
    JMNULLIFY = 1,  // clear the phase parameters
    JMCONCAT = 2,   // append the text to them
    JMSTRSET = 3    // replace them with the text
};
