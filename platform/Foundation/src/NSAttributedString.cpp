/*
 * Keeps text as a list of runs, each a range of bytes with its own attributes. Every change
 * rebuilds that list and then calls normalise(), which drops empty runs and joins neighbours whose
 * attributes are equal. So a given string and set of attributes always end in the same runs, and
 * isEqualToAttributedString can compare the runs one by one.
 */
#include <Foundation/NSAttributedString.h>

#include <algorithm>

const NSAttributedStringKey NSFontAttributeName = "NSFont";
const NSAttributedStringKey NSForegroundColorAttributeName = "NSColor";
const NSAttributedStringKey NSStrokeColorAttributeName = "NSStrokeColor";
const NSAttributedStringKey NSStrokeWidthAttributeName = "NSStrokeWidth";
const NSAttributedStringKey NSParagraphStyleAttributeName = "NSParagraphStyle";

Ref<NSParagraphStyle> NSParagraphStyle::centeredParagraphStyle() {
    Ref<NSParagraphStyle> style = make<NSParagraphStyle>();
    style->setAlignment(NSTextAlignmentCenter);
    return style;
}

// An empty string gets no run at all, so its run list is empty rather than holding one zero-length
// run.
NSAttributedString::NSAttributedString(std::string string, NSAttributes attributes) : _string(std::move(string)) {
    if (!_string.empty()) _runs.push_back(Run{NSMakeRange(0, _string.size()), std::move(attributes)});
}

const NSAttributes& NSAttributedString::attributesAtIndex(NSUInteger index) const {
    // Returned by reference, so an index outside every run needs an empty map that outlives the
    // call.
    static const NSAttributes none;
    for (const Run& run : _runs)
        if (index >= run.range.location && index < run.range.location + run.range.length) return run.attributes;
    return none;
}

NSObject* NSAttributedString::attributeAtIndex(const NSAttributedStringKey& key, NSUInteger index) const {
    const NSAttributes& attributes = attributesAtIndex(index);
    auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : it->second.get();
}

void NSAttributedString::appendAttributedString(const NSAttributedString* other) {
    if (!other) return;
    const NSUInteger offset = _string.size();
    _string += other->_string;
    // Runs of `other` are copied and moved past the old end, so `other` itself is left unchanged.
    for (Run run : other->_runs) {
        run.range.location += offset;
        _runs.push_back(std::move(run));
    }
    normalise();
}

void NSAttributedString::addAttributesRange(const NSAttributes& attributes, NSRange range) {
    // The end is cut back to the string's length, so a range that runs past the text changes only
    // what exists.
    const NSUInteger end = std::min<NSUInteger>(range.location + range.length, _string.size());
    std::vector<Run> split;
    for (const Run& run : _runs) {
        const NSUInteger a = run.range.location, b = a + run.range.length;
        // Each run is split at the range's start and end, clamped into the run. For example, run
        // [0,10) with range {3,4} gives cuts 0,3,7,10, so the pieces are [0,3), [3,7) and [7,10),
        // and only the middle one, i == 1, takes the new attributes.
        const NSUInteger cuts[] = {a, std::clamp(range.location, a, b), std::clamp(end, a, b), b};
        for (int i = 0; i < 3; ++i) {
            if (cuts[i + 1] <= cuts[i]) continue;
            Run piece{NSMakeRange(cuts[i], cuts[i + 1] - cuts[i]), run.attributes};
            if (i == 1)
                for (const auto& [key, value] : attributes) piece.attributes[key] = value;
            split.push_back(std::move(piece));
        }
    }
    _runs = std::move(split);
    normalise();
}

void NSAttributedString::normalise() {
    std::vector<Run> merged;
    for (Run& run : _runs) {
        if (run.range.length == 0) continue;
        // Runs are in order and touch, so growing the previous run's length joins two equal
        // neighbours.
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().range.length += run.range.length;
        else
            merged.push_back(std::move(run));
    }
    _runs = std::move(merged);
}

bool NSAttributedString::isEqualToAttributedString(const NSAttributedString* other) const {
    if (!other || other->_string != _string || other->_runs.size() != _runs.size()) return false;
    for (size_t i = 0; i < _runs.size(); ++i)
        if (!(_runs[i].range == other->_runs[i].range) || _runs[i].attributes != other->_runs[i].attributes)
            return false;
    return true;
}
