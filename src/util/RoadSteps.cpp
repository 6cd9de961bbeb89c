#include "RoadSteps.h"

Q_LOGGING_CATEGORY(lcRoadSteps, "wrenfieldmoor.roads", QtInfoMsg)
