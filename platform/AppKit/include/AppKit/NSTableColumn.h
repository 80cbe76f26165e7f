// A column of a table or outline view: its identifier, widths, header text and whether its cells
// can be edited. The views here draw no header, so the header text is only kept.
#pragma once
#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <algorithm>
#include <string>

enum NSTableColumnResizingOptions : NSUInteger {
    NSTableColumnNoResizing = 0,
    NSTableColumnAutoresizingMask = 1,
    NSTableColumnUserResizingMask = 2,
};

class NSTableColumn final : public NSObject {
public:
    explicit NSTableColumn(std::string identifier) : _identifier(std::move(identifier)) {}
    const std::string& identifier() const { return _identifier; }
    // The width stays within the minimum and maximum widths, as both are set.
    CGFloat width() const { return _width; }
    void setWidth(CGFloat width) { _width = std::clamp(width, _minWidth, std::max(_minWidth, _maxWidth)); }
    CGFloat minWidth() const { return _minWidth; }
    void setMinWidth(CGFloat width) {
        _minWidth = width;
        setWidth(_width);
    }
    CGFloat maxWidth() const { return _maxWidth; }
    void setMaxWidth(CGFloat width) {
        _maxWidth = width;
        setWidth(_width);
    }
    NSTableColumnResizingOptions resizingMask() const { return _resizingMask; }
    void setResizingMask(NSTableColumnResizingOptions mask) { _resizingMask = mask; }
    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    const std::string& headerTitle() const { return _headerTitle; }
    void setHeaderTitle(std::string title) { _headerTitle = std::move(title); }

private:
    std::string _identifier;
    CGFloat _width = 100, _minWidth = 10, _maxWidth = 1e6;
    NSTableColumnResizingOptions _resizingMask = NSTableColumnAutoresizingMask;
    bool _editable = true;
    std::string _headerTitle;
};
