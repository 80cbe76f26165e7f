// A group of parameter ids whose change triggers one recomputation in a processor: the processor
// polls the changed flags of the listed ids once per block and recomputes the group's state when any
// of them is set. Built in the processor's init (it allocates); read on the render thread.
#pragma once
#include <QSDCheck.h>

#include <cstdint>

struct QSDParameterList {
    std::int32_t mCount = 0;
    std::int32_t* mIds = nullptr;

    // QSDParameterList(5, 12, 11, 3, 10, 6): the count, then that many ids in the order given.
    template <typename... Ids>
    explicit QSDParameterList(std::int32_t count, Ids... ids) : mCount(count) {
        QSDCheck("QSDParameterList", count == static_cast<std::int32_t>(sizeof...(Ids)));
        mIds = new std::int32_t[sizeof...(Ids) > 0 ? sizeof...(Ids) : 1]();
        std::int32_t i = 0;
        ((mIds[i++] = static_cast<std::int32_t>(ids)), ...);
    }
    ~QSDParameterList() { delete[] mIds; }
    QSDParameterList(const QSDParameterList&) = delete;
    QSDParameterList& operator=(const QSDParameterList&) = delete;

    // True when the `changed` flag of any listed id is set; `records` is indexed by parameter id
    // (a processor's mParameters).
    template <typename Records>
    bool anyChanged(const Records& records) const {
        for (std::int32_t i = 0; i < mCount; ++i)
            if (records[mIds[i]].changed) return true;
        return false;
    }
};
