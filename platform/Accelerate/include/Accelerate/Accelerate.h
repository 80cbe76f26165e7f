// Umbrella header of the Accelerate stand-in: the vDSP and vForce subsets the processors call.
#pragma once
#include <Accelerate/vDSP.h>
#include <Accelerate/vForce.h>
