#pragma once
// The window's control positions are given for a 20-pixel-high text box (the
// Windows dialog font at 96 dpi). Toolkits whose text boxes are taller get
// every position and size scaled by the same factor, so that the controls keep
// their order and relative placement without overlapping or clipping.

#include <wx/gdicmn.h>

class LayoutScale {
public:
    // `textBoxHeight`: the best height of a one-line text box here.
    explicit LayoutScale(int textBoxHeight)
        : factor_(textBoxHeight > 20 ? textBoxHeight / 20.0 : 1.0) {}

    wxPoint Pos(int x, int y) const { return wxPoint(Scale(x), Scale(y)); }
    wxSize Size(int width, int height) const { return wxSize(Scale(width), Scale(height)); }
    double factor() const { return factor_; }

private:
    int Scale(int value) const { return static_cast<int>(value * factor_ + 0.5); }
    double factor_;
};
