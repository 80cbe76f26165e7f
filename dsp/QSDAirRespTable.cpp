// Placeholder until the generated table lands: flat response.
#include "QSDAirRespTable.h"

const double QSDAirRespTable[kQSDAirRespSize] = {};
