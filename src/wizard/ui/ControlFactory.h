#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui {

class ControlFactory;

// The design properties of one control, set fluently right after the control is made:
//   factory.label("infRoot", 92, 350, 108, 20, "Site Root").right().transparent();
// Anything not set keeps the design defaults of the windows (see ControlFactory).
class ControlDesign
{
public:
    explicit ControlDesign(QWidget *widget)
        : m_widget(widget)
    { }

    // Text alignment (labels and text fields); left is the default.
    ControlDesign &right();
    ControlDesign &center();
    // A label that wraps its text over several lines.
    ControlDesign &multiline();
    // A label that does not paint its own background.
    ControlDesign &transparent();
    ControlDesign &hidden();
    ControlDesign &disabled();
    ControlDesign &bold();
    ControlDesign &italic();
    // The toolkit's default size for the control instead of the design size 13.
    ControlDesign &defaultSize();
    ControlDesign &family(const QString &family);
    ControlDesign &textColor(QRgb rgb);
    ControlDesign &tip(const QString &text);
    ControlDesign &readOnly();
    // Push buttons: Return presses the default button, Escape the cancel button.
    ControlDesign &defaultButton();
    ControlDesign &cancelButton();
    // Check boxes and radio buttons.
    ControlDesign &checked(bool on = true);
    // Combo boxes: completion of typed text (on by default) and rows.
    ControlDesign &autoComplete(bool on);
    ControlDesign &rows(const QStringList &rows);
    // List boxes.
    ControlDesign &columns(int count);
    ControlDesign &headings(const QStringList &headings);
    ControlDesign &columnWidths(const QString &widths);
    ControlDesign &requiresSelection(bool on);
    ControlDesign &horizontalScrollBar(bool on);
    ControlDesign &resizableColumns(bool on);
    ControlDesign &focusRing(bool on);
    // Position in the Tab key's order within the parent (lowest first; ties by creation).
    ControlDesign &tab(int index);
    // The wizard's link labels: several lines, centred, bold, in the link colour.
    ControlDesign &link();

    QWidget *widget() const { return m_widget; }
    template<class T>
    T *as() const;

private:
    QWidget *m_widget;
};

// Makes the controls of one window from their design rows. Positions are window coordinates,
// also for controls on a page of the page panel: the factory subtracts the parent's origin.
// Every control gets its name (objectName), its kind and the design defaults: the platform's
// interface font at size 13, black text, left alignment, opaque labels on one line, fields with a
// border, tab stops, bevel buttons without focus.
class ControlFactory
{
public:
    explicit ControlFactory(QWidget *window);

    // Where the next controls go, and the window coordinates of that parent's top-left corner.
    void setParent(QWidget *parent, QPoint origin);

    ControlDesign label(const char *name, int left, int top, int width, int height,
                        const QString &text = {});
    ControlDesign pushButton(const char *name, int left, int top, int width, int height,
                             const QString &text);
    ControlDesign bevelButton(const char *name, int left, int top, int width, int height,
                              const QString &text);
    ControlDesign checkBox(const char *name, int left, int top, int width, int height,
                           const QString &text = {});
    ControlDesign radioButton(const char *name, int left, int top, int width, int height,
                              const QString &text);
    ControlDesign textField(const char *name, int left, int top, int width, int height,
                            const QString &text = {});
    ControlDesign textArea(const char *name, int left, int top, int width, int height,
                           const QString &text = {});
    ControlDesign comboBox(const char *name, int left, int top, int width, int height);
    ControlDesign listBox(const char *name, int left, int top, int width, int height);
    ControlDesign canvas(const char *name, int left, int top, int width, int height);
    ControlDesign progressWheel(const char *name, int left, int top, int width, int height);
    ControlDesign separator(const char *name, int left, int top, int width, int height);
    // Registers a control made elsewhere (the page panel, the deploy container).
    ControlDesign adopt(QWidget *control, const char *kind, int left, int top, int width,
                        int height);

    QWidget *control(const QString &name) const { return m_byName.value(name); }
    const QList<QWidget *> &controls() const { return m_controls; }

    // Chains the Tab key through the controls: parent by parent in creation order, within a
    // parent by tab index and then creation order.
    void applyTabOrder();

private:
    ControlDesign add(QWidget *control, const char *kind, const char *name, int left, int top,
                      int width, int height);

    QWidget *m_parent;
    QPoint m_origin;
    QList<QWidget *> m_controls;
    QHash<QString, QWidget *> m_byName;
};

template<class T>
T *ControlDesign::as() const
{
    return qobject_cast<T *>(m_widget);
}

} // namespace ui
