#include "largetextedit.h"

#include "longlinelayout.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <limits>

namespace {

// Qt lays out an editor's text as one page 8,388,607 pixels tall, and a line
// that would end below that page makes it look for the next page for ever: a
// paste of 500,000 short lines froze the window. The editor gives its text
// that page again whenever its width changes; each time, the text gets pages
// of this height instead, across which a taller text goes on.
constexpr qreal pageHeight = 1 << 22;

// QTextEdit works out its scroll range from the text's height times 100 in
// an int, which wraps for a text taller than this (1.26 million lines in the
// window's font). The vertical scroll bar then goes, the text gets wider by
// its width and Qt lays all of it out again, and again when the bar comes
// back: every slice of a paste took seconds.
constexpr qreal tallestInRange = std::numeric_limits<int>::max() / 100;
// Qt's layout keeps its positions in 1/64 pixel in an int: a text taller
// than this (1.97 million lines) shows a height that has wrapped below 0.
constexpr qreal tallestLaidOut = std::numeric_limits<int>::max() / 64;

// What one slice of a paste may hold: laying out a line costs about as much
// as 30 characters of one, and a slice of either limit takes some tens of
// milliseconds. A longer line still goes in whole, since Qt lays out all of
// a line again whenever a part is added to it.
constexpr int sliceLines = 2000;
constexpr int sliceCharacters = 1 << 16;

// Whether the character at `at` ends a line the way QTextCursor::insertText
// reads it: LF, CR, CR LF (at its LF) or the paragraph separator.
bool endsLine(const QString &text, int at)
{
    switch (text.at(at).unicode()) {
    case '\n':
    case QChar::ParagraphSeparator:
        return true;
    case '\r':
        return at + 1 == text.size() || text.at(at + 1) != QLatin1Char('\n');
    default:
        return false;
    }
}

// Whether `text` holds no line break but at its end: as sliceEnd finds it,
// for a line of megabytes some times as fast.
bool isOneLine(const QString &text)
{
    const QStringView body = QStringView(text).chopped(std::min<qsizetype>(text.size(), 2));
    return !body.contains(QLatin1Char('\n')) && !body.contains(QLatin1Char('\r'))
           && !body.contains(QChar(QChar::ParagraphSeparator));
}

// Where the slice of `text` that starts at `from` ends: after its last whole
// line within the limits, or after its first line where that is longer.
int sliceEnd(const QString &text, int from)
{
    const int full = from + std::min(text.size() - from, sliceCharacters);
    int end = from;
    int lines = 0;
    for (int at = from; at < text.size(); ++at) {
        if (at >= full && end > from)
            return end;
        if (endsLine(text, at)) {
            end = at + 1;
            if (++lines == sliceLines)
                return end;
        }
    }
    return text.size();
}

const QString plainType = QStringLiteral("text/plain");
const QString htmlType = QStringLiteral("text/html");

// Whether a selection is too large to copy or remove in one piece: more
// lines or characters than a slice of a paste holds.
bool isLarge(const QTextCursor &selection)
{
    const QTextDocument *text = selection.document();
    return selection.selectionEnd() - selection.selectionStart() > sliceCharacters
           || text->findBlock(selection.selectionEnd()).blockNumber()
                      - text->findBlock(selection.selectionStart()).blockNumber()
                  > sliceLines;
}

// The selection's text as QTextDocument::toPlainText gives it, from that:
// three times as fast as QTextCursor::selectedText, which finds each
// piece of the text anew.
QString plainTextOf(const QTextCursor &selection)
{
    const int start = selection.selectionStart();
    return selection.document()->toPlainText().mid(start, selection.selectionEnd() - start);
}

// A selection cut or copied from the editor, which gives each form of
// itself only when asked for it. QTextEdit's own gives all of them, an
// OpenDocument text too, on the first request: a second for 200,000 lines
// before a paste back into the editor, which reads only the plain text.
// A large selection keeps only its plain text, and gives that as HTML too:
// a copy of its formatted text took 0.6 s for 150,000 lines. X11's primary
// selection is what the editor has selected when another program asks for
// it, and is read then: Qt read it whenever all the text was selected,
// 0.25 s for 1,600,000 lines even as plain text.
class SelectionMimeData : public QMimeData
{
public:
    SelectionMimeData(const QTextCursor &selected, bool readWhenAsked)
    {
        if (readWhenAsked)
            live = selected;
        else if (isLarge(selected))
            plain = plainTextOf(selected);
        else
            selection = selected.selection();
    }

    QStringList formats() const override { return {plainType, htmlType}; }
    bool hasFormat(const QString &type) const override { return type == plainType || type == htmlType; }

protected:
    QVariant retrieveData(const QString &type, QVariant::Type) const override
    {
        if (type == plainType)
            return plainText();
        if (type == htmlType) {
            if (html.isNull())
                html = formattedText().toUtf8();
            return html;
        }
        return QVariant();
    }

private:
    QString plainText() const
    {
        // A cursor whose text has gone is null.
        if (plain.isNull())
            plain = !live.isNull() && live.hasSelection() ? plainTextOf(live) : selection.toPlainText();
        return plain;
    }

    QString formattedText() const
    {
        if (!selection.isEmpty())
            return selection.toHtml("utf-8");
        return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><pre>\n")
               + plainText().toHtmlEscaped() + QStringLiteral("</pre></body></html>");
    }

    QTextCursor live;
    QTextDocumentFragment selection;
    mutable QString plain;
    mutable QByteArray html;
};

} // namespace

LargeTextEdit::LargeTextEdit(QWidget *parent)
    : QTextEdit(parent)
    , longLineCursor(this,
                     {[this](QFocusEvent *event) {
                          if (event->gotFocus())
                              QTextEdit::focusInEvent(event);
                          else
                              QTextEdit::focusOutEvent(event);
                      },
                      [this](QFocusEvent *event) {
                          if (event->gotFocus())
                              QAbstractScrollArea::focusInEvent(event);
                          else
                              QAbstractScrollArea::focusOutEvent(event);
                      }})
{
    sliceTimer.setSingleShot(true);
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, [this] {
        if (!cutting.isNull())
            removeNextSlice();
        else
            insertNextSlice();
    });

    // A text of its own, whose height the editor hears of before QTextEdit
    // sets the scroll range from it, and which a long paragraph gives a
    // layout of the editor's own until none is left.
    auto *text = new QTextDocument(this);
    text->setDefaultFont(font());
    connect(text, &QTextDocument::contentsChange, this, [this, text](int from, int, int added) {
        if (longLineCursor.layout()) {
            layoutCheck.start();
            return;
        }
        const QTextBlock last = text->findBlock(from + added);
        for (QTextBlock line = text->findBlock(from); line.isValid(); line = line.next()) {
            // Before Qt's layout lays the change out.
            if (LongLineLayout::isLong(line)) {
                auto *pieced = new LongLineLayout(text);
                pieced->expectParagraph(pastedAt, pastedLine);
                text->setDocumentLayout(pieced);
                return;
            }
            if (line == last)
                break;
        }
    });
    // Qt makes its own layout again when next asked for one.
    layoutCheck.setSingleShot(true);
    layoutCheck.setInterval(0);
    connect(&layoutCheck, &QTimer::timeout, this, [this] {
        if (longLineCursor.layout() && !longLineCursor.layout()->holdsLongLine())
            document()->setDocumentLayout(nullptr);
        longLineCursor.passFocusLeftBehind();
    });
    connect(text, &QTextDocument::documentLayoutChanged, this, [this, text] { followLayout(text); });
    followLayout(text);
    setDocument(text);
    // setDocument gives the text a page as wide as the editor, hidden or not,
    // so that each change to it is laid out at once: one line of 1,000,000
    // letters took minutes to wrap in an editor never shown. Like QTextEdit's
    // own text, it gets no page until the editor is shown at its size.
    text->setPageSize(QSizeF(0, 0));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &LargeTextEdit::keepScrollRange);
}

void LargeTextEdit::followLayout(QTextDocument *text)
{
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    if (layout == followed)
        return;
    followed = layout;
    layout->setPaintDevice(viewport());
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this](const QSizeF &size) {
        textHeight = size.height();
    });
    textHeight = layout->documentSize().height();
    longLineCursor.followLayout();
    if (auto *pieced = qobject_cast<LongLineLayout *>(layout)) {
        // The text the window shows stays where it is as the text above it
        // gets measured.
        connect(pieced, &LongLineLayout::grewAbove, this, [this](qreal y, qreal by) {
            QScrollBar *bar = verticalScrollBar();
            if (bar->value() < y - by)
                return;
            unscrolled += by;
            const int whole = int(unscrolled);
            unscrolled -= whole;
            bar->setValue(bar->value() + whole);
        });
        return;
    }
    connect(layout, &QAbstractTextDocumentLayout::update, text, [text] {
        const QSizeF page = text->pageSize();
        if (page.height() < 0)
            text->setPageSize(QSizeF(page.width(), pageHeight));
    });
}

void LargeTextEdit::mousePressEvent(QMouseEvent *event)
{
    longLineCursor.keepingView([&] { QTextEdit::mousePressEvent(event); });
}

void LargeTextEdit::focusInEvent(QFocusEvent *event)
{
    longLineCursor.takeFocusChange(event);
}

void LargeTextEdit::focusOutEvent(QFocusEvent *event)
{
    longLineCursor.takeFocusChange(event);
}

void LargeTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    longLineCursor.noteDoubleClick();
    longLineCursor.keepingView([&] { QTextEdit::mouseDoubleClickEvent(event); });
}

void LargeTextEdit::keepScrollRange()
{
    if (textHeight >= 0 && textHeight <= tallestInRange)
        return;
    const int bottom = qRound(textHeight < 0 ? tallestLaidOut : textHeight) - viewport()->height();
    if (verticalScrollBar()->maximum() != bottom)
        verticalScrollBar()->setRange(0, bottom);
}

QMimeData *LargeTextEdit::createMimeDataFromSelection() const
{
    return new SelectionMimeData(textCursor(), false);
}

void LargeTextEdit::insertFromMimeData(const QMimeData *source)
{
    finishPaste();
    if (isReadOnly() || !source->hasText()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // Qt lays out a paragraph in one piece, and its lines separated by
    // U+2028 with it: as paragraphs they go in a slice at a time, and read
    // the same in the plain text.
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    if (isOneLine(text) || sliceEnd(text, 0) == text.size()) {
        if (text.size() <= sliceCharacters) {
            QTextEdit::insertFromMimeData(source);
            return;
        }
        // One long line goes in at once, into the editor's own layout. Qt's
        // cursor reads where it is from Qt's layout of the line, which then
        // goes through all of the line first (0.15 s for 10 MB), but not
        // within an edit. The line's pieces share the paste's text rather
        // than copy the document's (0.1 s for 50 MB).
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        pastedAt = cursor.position();
        pastedLine = text;
        if (longLineCursor.layout())
            longLineCursor.layout()->expectParagraph(pastedAt, pastedLine);
        cursor.insertText(text);
        cursor.endEditBlock();
        pastedLine = QString();
        longLineCursor.showCursor();
        return;
    }
    pending = std::move(text);
    pendingFrom = 0;
    pasteCursor = textCursor();
    startSlices();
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
    pending = QString();
    endSlices(pasteCursor);
}

void LargeTextEdit::keyPressEvent(QKeyEvent *event)
{
    longLineCursor.keepingView([&] {
        if (event->matches(QKeySequence::SelectAll)) {
            selectAll();
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (clipboard->supportsSelection() && textCursor().hasSelection())
                clipboard->setMimeData(new SelectionMimeData(textCursor(), true), QClipboard::Selection);
        } else if (event->matches(QKeySequence::Cut)) {
            cutInSlices();
        } else if (event->matches(QKeySequence::Paste) && event->key() != Qt::Key_Insert) {
            // QTextEdit's own shows the cursor where it is after a paste.
            paste();
        } else if (!longLineCursor.moveOnLongLine(event)) {
            QTextEdit::keyPressEvent(event);
            return;
        }
        event->accept();
    });
}

void LargeTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    if (auto *cut = menu->findChild<QAction *>(QStringLiteral("edit-cut"))) {
        cut->disconnect();
        connect(cut, &QAction::triggered, this, &LargeTextEdit::cutInSlices);
    }
    menu->exec(event->globalPos());
    delete menu;
}

void LargeTextEdit::cutInSlices()
{
    finishPaste();
    const QTextCursor selection = textCursor();
    if (isReadOnly() || !isLarge(selection)) {
        cut();
        return;
    }
    copy();
    cutting = selection;
    startSlices();
    removeNextSlice(true);
}

void LargeTextEdit::removeNextSlice(bool first)
{
    // Whole lines from the end of what is left, so that no line is laid out
    // again for each slice, and no line below moves.
    const QTextDocument *text = document();
    const int start = cutting.selectionStart();
    const int end = cutting.selectionEnd();
    const int firstLine = std::max(text->findBlock(start).blockNumber(),
                                   text->findBlock(end).blockNumber() - sliceLines);
    QTextCursor slice(cutting);
    slice.setPosition(std::max(start, text->findBlockByNumber(firstLine).position()));
    slice.setPosition(end, QTextCursor::KeepAnchor);
    if (first)
        slice.beginEditBlock();
    else
        slice.joinPreviousEditBlock();
    slice.removeSelectedText();
    slice.endEditBlock();

    if (cutting.hasSelection()) {
        sliceTimer.start();
        return;
    }
    const QTextCursor left = cutting;
    cutting = QTextCursor();
    endSlices(left);
}

void LargeTextEdit::startSlices()
{
    setReadOnly(true);
    emit pastingChanged(true);
}

void LargeTextEdit::endSlices(const QTextCursor &cursor)
{
    sliceTimer.stop();
    setReadOnly(false);
    setTextCursor(cursor);
    longLineCursor.showCursor();
    emit pastingChanged(false);
}

void LargeTextEdit::finishPaste()
{
    sliceTimer.stop();
    while (isPasting()) {
        if (!cutting.isNull())
            removeNextSlice();
        else
            insertNextSlice();
    }
}
