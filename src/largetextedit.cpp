#include "largetextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>

#include <algorithm>

namespace {

// Qt lays out an editor's text as one page 8,388,607 pixels tall, and a line
// that would end below that page makes it look for the next page for ever: a
// paste of 500,000 short lines froze the window. The editor gives its text
// that page again whenever its width changes; each time, the text gets pages
// of this height instead, across which a taller text goes on.
constexpr qreal pageHeight = 1 << 22;

// What one slice of a paste may hold: laying out a line costs about as much
// as 30 characters of one, and a slice of either limit takes some tens of
// milliseconds.
constexpr int sliceLines = 2000;
constexpr int sliceCharacters = 1 << 16;

// Where the slice of `text` that starts at `from` ends: after its last line
// break, or, in a line longer than a slice, anywhere but between the CR and
// the LF of a line break, which would make it two.
int sliceEnd(const QString &text, int from)
{
    const int limit = std::min(text.size(), from + sliceCharacters);
    int end = from;
    for (int lines = 0; lines < sliceLines; ++lines) {
        const int lineBreak = text.midRef(end, limit - end).indexOf(QLatin1Char('\n'));
        if (lineBreak < 0) {
            if (limit == text.size())
                return limit; // the rest fits
            break;
        }
        end += lineBreak + 1;
    }
    if (end > from)
        return end;
    end = limit;
    if (text.at(end - 1) == QLatin1Char('\r'))
        --end;
    return end;
}

} // namespace

LargeTextEdit::LargeTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    sliceTimer.setSingleShot(true);
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, &LargeTextEdit::insertNextSlice);

    QTextDocument *text = document();
    connect(text->documentLayout(), &QAbstractTextDocumentLayout::update, text, [text] {
        const QSizeF page = text->pageSize();
        if (page.height() < 0)
            text->setPageSize(QSizeF(page.width(), pageHeight));
    });
}

void LargeTextEdit::insertFromMimeData(const QMimeData *source)
{
    finishPaste();
    if (isReadOnly() || !source->hasText() || (acceptRichText() && source->hasHtml())) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    if (sliceEnd(text, 0) == text.size()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    pending = std::move(text);
    pendingFrom = 0;
    pasteCursor = textCursor();
    setReadOnly(true);
    emit pastingChanged(true);
    insertNextSlice();
}

void LargeTextEdit::insertNextSlice()
{
    const int end = sliceEnd(pending, pendingFrom);
    if (pendingFrom == 0) {
        pasteCursor.beginEditBlock();
        pasteCursor.removeSelectedText();
    } else {
        pasteCursor.joinPreviousEditBlock();
    }
    pasteCursor.insertText(pending.mid(pendingFrom, end - pendingFrom));
    pasteCursor.endEditBlock();
    pendingFrom = end;

    if (pendingFrom < pending.size()) {
        sliceTimer.start();
        return;
    }
    sliceTimer.stop();
    pending = QString();
    setReadOnly(false);
    setTextCursor(pasteCursor);
    ensureCursorVisible();
    emit pastingChanged(false);
}

void LargeTextEdit::finishPaste()
{
    while (isPasting())
        insertNextSlice();
}
