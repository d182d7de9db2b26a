#include "longlinecursor.h"

#include "longlinelayout.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <utility>

LongLineCursor::LongLineCursor(QTextEdit *parent, FocusHandlers handlers)
    : editor(parent)
    , focusHandlers(std::move(handlers))
{
    // Qt repaints the cursor, and the selection, where the block's own
    // layout has them, which a long line leaves empty; and it blinks the
    // cursor by asking that layout where it is, which then goes through all
    // of the line first (0.15 s for 10 MB, 0.85 s for 50 MB), again after
    // each change. On a long line the editor blinks the cursor itself.
    for (QObject *child : editor->children()) {
        if (child->inherits("QWidgetTextControl")) {
            textControl = child;
            child->installEventFilter(this);
        }
    }
    cursorBlink.setInterval(std::max(QApplication::cursorFlashTime() / 2, 100));
    connect(&cursorBlink, &QTimer::timeout, this, [this] {
        cursorLit = !cursorLit;
        showBlink();
    });
    const auto repaintOnLongLine = [this] {
        passFocusLeftBehind();
        if (!layout())
            return;
        cursorLit = true;
        cursorBlink.start();
        showBlink();
        editor->viewport()->update();
    };
    connect(editor, &QTextEdit::cursorPositionChanged, this, repaintOnLongLine);
    connect(editor, &QTextEdit::selectionChanged, this, repaintOnLongLine);
}

bool LongLineCursor::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's blink, and its end of a triple click after a double click.
    return watched == textControl && event->type() == QEvent::Timer && cursorOnLongLine()
           && (!doubleClicked.isValid() || doubleClicked.elapsed() > 2 * QApplication::doubleClickInterval());
}

LongLineLayout *LongLineCursor::layout() const
{
    return qobject_cast<LongLineLayout *>(editor->document()->documentLayout());
}

void LongLineCursor::followLayout()
{
    if (layout())
        cursorBlink.start();
    else
        cursorBlink.stop();
}

bool LongLineCursor::cursorOnLongLine() const
{
    return layout() && LongLineLayout::isLong(editor->textCursor().block());
}

QRect LongLineCursor::cursorArea() const
{
    const QRectF cursor = layout()->cursorRect(editor->textCursor().position());
    return cursor.translated(-editor->horizontalScrollBar()->value(), -editor->verticalScrollBar()->value())
        .toAlignedRect()
        .adjusted(-2, 0, 2, 0);
}

void LongLineCursor::showBlink()
{
    if (!layout())
        return;
    const bool shown = cursorLit && editor->hasFocus() && !editor->isReadOnly() && cursorOnLongLine();
    layout()->showCursorAt(shown ? editor->textCursor().position() : -1);
    if (cursorOnLongLine())
        editor->viewport()->update(cursorArea());
}

void LongLineCursor::showCursor()
{
    if (!cursorOnLongLine()) {
        editor->ensureCursorVisible();
        return;
    }
    const QRectF cursor = layout()->cursorRect(editor->textCursor().position());
    QScrollBar *bar = editor->verticalScrollBar();
    if (cursor.top() < bar->value())
        bar->setValue(int(cursor.top()));
    else if (cursor.bottom() > bar->value() + editor->viewport()->height())
        bar->setValue(int(std::ceil(cursor.bottom())) - editor->viewport()->height());
    editor->viewport()->update();
}

void LongLineCursor::keepingView(const std::function<void()> &act)
{
    const int shown = editor->verticalScrollBar()->value();
    act();
    // Qt scrolled to the top of the long paragraph, where it thinks the
    // cursor is.
    if (cursorOnLongLine()) {
        editor->verticalScrollBar()->setValue(shown);
        showCursor();
    }
}

void LongLineCursor::takeFocusChange(QFocusEvent *event)
{
    if (!cursorOnLongLine()) {
        passFocusChange(event);
        return;
    }
    // QTextEdit repaints the cursor and the selection as the focus comes or
    // goes, where Qt's layout of the line has them, which may go through all
    // of the line first (0.85 s for 50 MB): on a long line the editor shows
    // the focus itself, and QTextEdit hears of it once the cursor has left.
    focusHandlers.scrollArea(event);
    showBlink();
}

void LongLineCursor::passFocusChange(QFocusEvent *event)
{
    focusPassed = event->gotFocus();
    focusHandlers.textEdit(event);
}

void LongLineCursor::passFocusLeftBehind()
{
    if (focusPassed == editor->hasFocus() || cursorOnLongLine())
        return;
    QFocusEvent change(editor->hasFocus() ? QEvent::FocusIn : QEvent::FocusOut);
    passFocusChange(&change);
}

bool LongLineCursor::moveOnLongLine(QKeyEvent *event)
{
    struct Move
    {
        QKeySequence::StandardKey key;
        QTextCursor::MoveOperation operation;
        QTextCursor::MoveMode mode;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QTextCursor::NextCharacter, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToNextWord, QTextCursor::NextWord, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
        {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
        {QKeySequence::SelectNextChar, QTextCursor::NextCharacter, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor},
        {QKeySequence::SelectNextWord, QTextCursor::NextWord, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, QTextCursor::KeepAnchor},
        {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
        {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
        {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
        {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
        // Qt finds the character to delete as it finds the next one.
        {QKeySequence::Delete, QTextCursor::NextCharacter, QTextCursor::KeepAnchor},
    };
    if (editor->isReadOnly() || !cursorOnLongLine())
        return false;
    const bool deletes = event->matches(QKeySequence::Delete);
    QTextCursor cursor = editor->textCursor();
    if (deletes && cursor.hasSelection())
        return false;
    for (const Move &move : moves) {
        if (!event->matches(move.key))
            continue;
        const int to = layout()->movedPosition(cursor.position(), move.operation);
        if (to < 0)
            return false;
        cursor.setPosition(to, move.mode);
        if (deletes)
            cursor.removeSelectedText();
        editor->setTextCursor(cursor);
        return true;
    }
    return false;
}
