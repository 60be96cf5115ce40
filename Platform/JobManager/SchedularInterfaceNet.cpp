#include "Platform/JobManager/SchedularInterfaceNet.h"

SchedularInterfaceNet::~SchedularInterfaceNet() {}
