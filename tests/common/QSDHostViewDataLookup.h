// The six editors' host-view data by code name, for tests that walk every editor.
#pragma once
#include <string>

#include "QSDAmbrinHostViewData.h"
#include "QSDDorrelHostViewData.h"
#include "QSDFennicHostViewData.h"
#include "QSDNW4HostViewData.h"
#include "QSDOkrelHostViewData.h"
#include "QSDPX9HostViewData.h"

// Null for an unknown code.
inline const QSDHostViewData* QSDHostViewDataForCode(const std::string& code) {
    for (const QSDHostViewData* data : {&kQSDAmbrinHostViewData, &kQSDNW4HostViewData, &kQSDDorrelHostViewData,
                                        &kQSDPX9HostViewData, &kQSDOkrelHostViewData, &kQSDFennicHostViewData})
        if (code == data->code) return data;
    return nullptr;
}
