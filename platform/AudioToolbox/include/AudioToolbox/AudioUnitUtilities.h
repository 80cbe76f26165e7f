// Parameter listeners (the utilities header of the platform): see AUListener.h.
#pragma once
#include <AudioToolbox/AUListener.h>
