// The PX9 editor's host-view data: its frame, parameter count and value conversions.
#pragma once
#include "model/QSDHostViewData.h"

extern const QSDHostViewData kQSDPX9HostViewData;
