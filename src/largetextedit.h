#pragma once

#include "longlinecursor.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

// The window's editor, made to take texts of millions of lines, or of one
// line of many megabytes, without the window ceasing to answer.
class LargeTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit LargeTextEdit(QWidget *parent = nullptr);

    // Whether a large paste is still going in, or a large cut still going out.
    bool isPasting() const { return !pending.isNull() || !cutting.isNull(); }

signals:
    // A large paste or cut started (true) or has all gone in or out (false).
    // Meanwhile the editor is read-only and holds only part of the change.
    void pastingChanged(bool pasting);

protected:
    // Qt lays out a whole paste before the window can do anything else:
    // several seconds for 500,000 short lines. A large paste goes in a slice
    // of lines at a time instead, with the event loop running in between; it
    // is still one step to undo. A large rich-text paste goes in as its plain
    // text, since Qt reads HTML into a document in one piece.
    void insertFromMimeData(const QMimeData *source) override;
    // What a cut, copy or drag of the selection gives.
    QMimeData *createMimeDataFromSelection() const override;
    // Qt takes a cut text out of the document in one piece: 0.3 s for
    // 150,000 lines. A large cut goes out a slice of lines at a time, from
    // its end, the way a large paste goes in; it too is one step to undo.
    // Select all leaves reading the text for X11's primary selection to
    // whoever asks for it.
    // On a line of more than 64 Ki characters, which the editor's own
    // layout shows, the editor moves the cursor by that layout and keeps it
    // in view itself.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void insertNextSlice();
    void cutInSlices();
    void removeNextSlice(bool first = false);
    // The editor takes no other change while a large paste or cut goes on.
    void startSlices();
    void endSlices(const QTextCursor &cursor);
    // Puts in the rest of a paste at once, so that another one called for
    // meanwhile does not land in its middle.
    void finishPaste();
    // Gives the vertical scroll bar the range of a text too tall for
    // QTextEdit's own sums.
    void keepScrollRange();
    // Hears the text's height, and the rest, from its layout of the moment,
    // before QTextEdit does.
    void followLayout(QTextDocument *text);

    QString pending;
    int pendingFrom = 0;
    QTextCursor pasteCursor;
    // What is still to go of a large cut, null when none goes on.
    QTextCursor cutting;
    QTimer sliceTimer;
    qreal textHeight = 0;
    QPointer<QAbstractTextDocumentLayout> followed;
    // Whether the text still holds a long line, once a change is done.
    QTimer layoutCheck;
    // A long line going in, and where.
    QString pastedLine;
    int pastedAt = -1;
    // What the text grew above the window by, less what it scrolled by.
    qreal unscrolled = 0;
    // The cursor on a long line, moved, blinked and shown by the editor.
    LongLineCursor longLineCursor;
};
