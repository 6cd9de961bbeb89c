#pragma once

class QWidget;

namespace ui {

// Switches bits of a window's extended style. Of the styles only the tool-window bit means
// anything to this program, and on Linux it maps to the toolkit's tool-window flag.
class Win32API
{
public:
    static constexpr int toolWindowStyle = 0x80;

    // Adds (set) or removes the given style bits; the window keeps its size, position and
    // stacking, and is shown again when changing the flag had to hide it.
    static void ChangeWindowStyleEx(QWidget *window, int bits, bool set);
    // The wizard assigns false here so that it never carries the tool-window style.
    static void IsToolbarWindow(QWidget *window, bool value);
};

} // namespace ui
