#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>

class LongLineLayout;
class QFocusEvent;
class QKeyEvent;
class QTextEdit;

// The editor's cursor on a line of more than 64 Ki characters, which the
// editor's own layout shows. Qt's cursor reads the lines of the block's own
// layout, which such a line leaves empty, and asking them makes that layout
// go through all of the line first: on a long line, this moves, blinks, shows
// and scrolls the cursor instead, and holds back what would ask them.
class LongLineCursor : public QObject
{
    Q_OBJECT

public:
    // The editor's handlers of a focus change, which only it may call:
    // QTextEdit's own, and the scroll area's beneath it, which leaves the
    // text and its cursor alone.
    struct FocusHandlers
    {
        std::function<void(QFocusEvent *)> textEdit;
        std::function<void(QFocusEvent *)> scrollArea;
    };

    LongLineCursor(QTextEdit *parent, FocusHandlers handlers);

    // The editor's own layout, while the text holds a long line.
    LongLineLayout *layout() const;
    // Blinks the cursor itself while the text has the editor's own layout.
    void followLayout();
    // Lets QTextEdit take a focus change, unless the cursor is on a long
    // line; then once it has left the line.
    void takeFocusChange(QFocusEvent *event);
    void passFocusLeftBehind();
    // Scrolls the cursor into view, on a long line too.
    void showCursor();
    // Does `act`, after which the window shows what it showed before if the
    // cursor is on a long line, and scrolls the cursor into view.
    void keepingView(const std::function<void()> &act);
    // After a double click Qt waits for a third by its timer, which a long
    // line must not hold back.
    void noteDoubleClick() { doubleClicked.start(); }
    // Moves the cursor on a long line as the key says; false where the key
    // is not such a move or Qt's own serves.
    bool moveOnLongLine(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool cursorOnLongLine() const;
    // Where the cursor shows on a long line, in the window.
    QRect cursorArea() const;
    void passFocusChange(QFocusEvent *event);
    // Shows or hides the cursor on a long line, as it blinks.
    void showBlink();

    QTextEdit *editor;
    FocusHandlers focusHandlers;
    QTimer cursorBlink;
    bool cursorLit = true;
    // Whether QTextEdit last heard that the editor has the focus.
    bool focusPassed = false;
    // QTextEdit's part that blinks the cursor, and when it last saw a
    // double click, after which it waits for a third.
    QObject *textControl = nullptr;
    QElapsedTimer doubleClicked;
};
