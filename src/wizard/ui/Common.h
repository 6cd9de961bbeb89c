#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace ui {

// The helpers every window of the program uses: the font pass a window runs when it opens, the
// character filter of the site-name fields and the (empty) key hook of the text fields.
class Common
{
public:
    // Family that stands in for Verdana, the look the windows are designed for. Verdana is not
    // free; DejaVu Sans (from Bitstream Vera) has its wide, open proportions and is on every
    // Debian desktop.
    static QString uiFamily();
    // Family that stands in for Arial (metric-compatible), used by the arrow buttons.
    static QString arialFamily();
    // The platform's own interface font ("System" in the designs).
    static QString systemFamily();
    // Design text size 13 is taken as pixels; size 0 means the toolkit's default for the control.
    static constexpr int designTextSize = 13;
    static constexpr int defaultTextSize = 12;
    // Height the push buttons get when their window opens.
    static constexpr int pushButtonHeight = 24;

    // Font pass: every control of the window gets its run-time font, boldness and button height.
    // Push buttons named "pb..." become 24 high; labels turn bold unless named "inf..."; labels,
    // buttons, check boxes, radio buttons, fields, areas, combo boxes and lists get the UI font.
    // Sizes, italics, underlines and colours stay; other kinds are left alone.
    static void AdjustWindowsUI(QWidget *window);

    // Keeps only a-z, 0-9, "-" and "." in the field, lower-cased; the caret stays where it was,
    // or one place to the left when a character had to go. An empty field is left untouched.
    static void EnforceDomainChars(QLineEdit *field);
    // The filter on plain text, with the caret rule; returns true when a character was removed.
    static bool filterDomainChars(QString &text, int &caret);

    // Key hook of the text fields: deliberately does nothing, so every key reaches the field.
    static void CommandKeySupport(const QString &key, QWidget *field);

    // Controls of a window are marked so that the font pass and the tests can tell them from a
    // composite control's inner widgets.
    static void markControl(QWidget *control, const char *kind);
    static bool isControl(const QWidget *widget);
    // The design kind recorded when the control was made ("Label", "PushButton", ...).
    static QString kindOf(const QWidget *widget);
};

} // namespace ui
