// A clump view that records the share of each dimming request its controls get (which control,
// dimmed or not, after what delay, for which priority), then passes it on.
#pragma once
#include <cstdint>
#include <vector>

#include "panels/QSDClumpView.h"

namespace qsd::test {

class RecordingClumpView final : public QSDClumpView {
public:
    using QSDClumpView::QSDClumpView;
    struct Request {
        QSDParameterControl* control;
        bool dimmed;
        double delay;
        uint32_t priority;
    };
    std::vector<Request> requests;

protected:
    void dimControl(QSDParameterControl* control, bool dimmed, double delay, uint32_t priority) override {
        requests.push_back({control, dimmed, delay, priority});
        QSDClumpView::dimControl(control, dimmed, delay, priority);
    }
};

// Both phases of construction.
inline Ref<RecordingClumpView> recordingView(NSRect frame, QSDClump* clump) {
    Ref<RecordingClumpView> view = make<RecordingClumpView>(frame, clump);
    view->setUp();
    return view;
}

}  // namespace qsd::test
