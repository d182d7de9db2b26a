/*
 * Stacks a text's paragraphs one above the other and answers where a position shows, what lies at
 * a point and where a move takes the cursor. A change to the text goes through documentChanged(),
 * which lays out the changed blocks and keeps one height for each; top() sums the block tops from
 * these when next asked. Drawing, hit tests and cursor rectangles all go by rowsAt(), which hands
 * out a short block's own layout or one piece of a long paragraph in the same form. Laying out a
 * piece can correct a height even in a const call, hence the mutable members.
 */
#include "longlinelayout.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace {

// Longer than a slice of a paste: Qt's layout of a paragraph this long
// takes some tens of milliseconds.
constexpr int longParagraph = 1 << 16;
// How long each step of the measuring in the background may take.
constexpr int measureMilliseconds = 20;
// Pieces laid out for a repaint stay so while this many pieces near.
constexpr int keptAround = 16;

int cursorWidthOf(const QAbstractTextDocumentLayout *layout)
{
    // The width is a property read by name, as the base class has no getter for it; where nobody
    // has set it, toInt() clears `ok` and the cursor is 1 wide.
    bool ok = false;
    const int width = layout->property("cursorWidth").toInt(&ok);
    return ok ? width : 1;
}

// The position in `rows` nearest to `point`, given from their origin.
int positionIn(const QTextLayout &rows, const QPointF &point)
{
    for (int each = 0; each < rows.lineCount(); ++each) {
        const QTextLine row = rows.lineAt(each);
        // The first row that ends below the point wins, so a point above the rows falls in the
        // first one and a point beneath them in the last.
        if (point.y() < row.y() + row.height() || each == rows.lineCount() - 1)
            return row.xToCursor(point.x());
    }
    return 0;
}

} // namespace

LongLineLayout::LongLineLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
{
    measuring.setSingleShot(true);
    // A timer of zero fires once the event loop has dealt with what is waiting, so keys and
    // repaints get their turn between two steps of the measuring.
    measuring.setInterval(0);
    connect(&measuring, &QTimer::timeout, this, &LongLineLayout::measureSome);
    heightNotice.setSingleShot(true);
    heightNotice.setInterval(0);
    connect(&heightNotice, &QTimer::timeout, this, [this] {
        emit documentSizeChanged(documentSize());
        emit update();
    });
}

bool LongLineLayout::isLong(const QTextBlock &block)
{
    // length() counts the paragraph's separator too: 65536 characters are not yet long, 65537 are.
    return block.length() - 1 > longParagraph;
}

PiecedParagraph *LongLineLayout::paragraphOf(const QTextBlock &block)
{
    // Null for a block without pieces, which is how the other methods tell an ordinary paragraph
    // from a long one.
    return dynamic_cast<PiecedParagraph *>(block.userData());
}

qreal LongLineLayout::margin() const
{
    return document()->documentMargin();
}

qreal LongLineLayout::rowWidth() const
{
    return std::max<qreal>(0, document()->pageSize().width() - 2 * margin());
}

void LongLineLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const QTextDocument *text = document();
    const int count = text->blockCount();
    int first = text->findBlock(from).blockNumber();
    const QTextBlock lastChanged = text->findBlock(from + charsAdded);
    // A change that reaches the end of the text can point past the last block, which then counts
    // as the last changed.
    int last = lastChanged.isValid() ? lastChanged.blockNumber() : count - 1;
    // How many of the old heights the change replaces. Enter pressed in block 3 of 10 gives first
    // 3, last 4 and count 11, so 2 - (11 - 10) = 1 old height makes way for two; joining blocks 3
    // and 4 gives 1 - (9 - 10) = 2 for one.
    const int before = last - first + 1 - (count - int(heights.size()));
    // Another width breaks all rows anew, and without a block to start from or an old height to
    // replace nothing can be kept: in these cases the whole text is laid out.
    if (rowWidth() != laidOutWidth || first < 0 || before < 1) {
        first = 0;
        last = count - 1;
        heights.assign(size_t(count), 0);
    } else {
        heights.erase(heights.begin() + first, heights.begin() + first + before);
        heights.insert(heights.begin() + first, size_t(last - first + 1), 0);
    }
    laidOutWidth = rowWidth();
    QTextBlock block = text->findBlockByNumber(first);
    for (int number = first; number <= last; ++number, block = block.next())
        heights[size_t(number)] = layOut(block, from, charsRemoved, charsAdded);
    topsValid = false;
    // What was expected holds for one change only, whether a paragraph took it or not.
    expected = QString();
    expectedAt = -1;
    emit documentSizeChanged(documentSize());
    emit update();
    measuring.start();
}

qreal LongLineLayout::layOut(QTextBlock block, int from, int removed, int added)
{
    if (isLong(block)) {
        PiecedParagraph *paragraph = paragraphOf(block);
        if (!paragraph) {
            paragraph = new PiecedParagraph(paragraphs);
            // The block keeps it, and deletes it as it goes.
            block.setUserData(paragraph);
        }
        // Both the place and the length must match before the paragraph is handed the expected
        // text.
        const bool expectedText = block.position() == expectedAt && block.length() - 1 == expected.size();
        // The offset is negative where the change began in an earlier block.
        paragraph->change(block, from - block.position(), removed, added, laidOutWidth, paintDevice(),
                          expectedText ? expected : QString());
        return paragraph->height();
    }
    // A paragraph no longer long drops its pieces here: setting other user data deletes the old,
    // and from then on paragraphOf() gives null for the block.
    if (block.userData())
        block.setUserData(nullptr);
    QTextLayout *rows = block.layout();
    rows->setTextOption(document()->defaultTextOption());
    rows->beginLayout();
    qreal height = 0;
    // Without a page the editor is not shown: no rows yet.
    for (QTextLine row = rows->createLine(); laidOutWidth > 0 && row.isValid(); row = rows->createLine()) {
        // The width decides how much text the row takes and how tall it gets, so it must be set
        // before the height is read and the next row is made.
        row.setLineWidth(laidOutWidth);
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    rows->endLayout();
    return height;
}

void LongLineLayout::measureSome()
{
    // Each call measures one paragraph that still needs it, then starts the timer again; once none
    // is left the loop runs out and the timer rests.
    for (PiecedParagraph *paragraph : *paragraphs) {
        const QTextBlock block = paragraph->block();
        if (!block.isValid() || paragraph->allMeasured() || laidOutWidth <= 0)
            continue;
        qreal below = 0;
        const qreal grown = paragraph->measure(measureMilliseconds, &below);
        keepHeight(block, *paragraph);
        // The editor's scroll range first, then where it shows.
        heightNotice.stop();
        // keepHeight() may just have started the notice, which would only repeat the signals sent
        // from here.
        emit documentSizeChanged(documentSize());
        if (grown != 0)
            emit grewAbove(top(block.blockNumber()) + below, grown);
        emit update();
        measuring.start();
        return;
    }
}

void LongLineLayout::keepHeight(const QTextBlock &block, const PiecedParagraph &paragraph) const
{
    qreal &height = heights[size_t(block.blockNumber())];
    if (height == paragraph.height())
        return;
    height = paragraph.height();
    topsValid = false;
    // Signals wait for the timer, since this can run in the middle of draw(); several heights
    // corrected in one repaint also make a single notice.
    heightNotice.start();
}

qreal LongLineLayout::top(int blockNumber) const
{
    if (!topsValid) {
        // One entry more than there are blocks, the last being the bottom of the text: a margin of
        // 4 and heights 20 and 30 give 4, 24 and 54.
        tops.resize(heights.size() + 1);
        qreal y = margin();
        for (size_t each = 0; each < heights.size(); ++each) {
            tops[each] = y;
            y += heights[each];
        }
        tops.back() = y;
        topsValid = true;
    }
    return tops[size_t(std::clamp(blockNumber, 0, int(heights.size())))];
}

int LongLineLayout::blockAtY(qreal y) const
{
    // Called for its side effect: it brings `tops` up to date before they are searched.
    top(0);
    // The last block that starts at or above y. With tops 4, 24 and 54, the bottom left out, y =
    // 24 gives block 1, while y = 3 gives -1, clamped to block 0.
    const auto after = std::upper_bound(tops.begin(), tops.end() - 1, y);
    return std::clamp(int(after - tops.begin()) - 1, 0, std::max(0, int(heights.size()) - 1));
}

QSizeF LongLineLayout::documentSize() const
{
    return QSizeF(document()->pageSize().width(), top(int(heights.size())) + margin());
}

QRectF LongLineLayout::frameBoundingRect(QTextFrame *frame) const
{
    return frame == document()->rootFrame() ? QRectF(QPointF(0, 0), documentSize()) : QRectF();
}

QRectF LongLineLayout::blockBoundingRect(const QTextBlock &block) const
{
    const int number = block.blockNumber();
    // A block that has no height yet gets an empty rectangle.
    if (number < 0 || number >= int(heights.size()))
        return QRectF();
    return QRectF(margin(), top(number), laidOutWidth, heights[size_t(number)]);
}

LongLineLayout::Rows LongLineLayout::rowsAt(const QTextBlock &block, int piece) const
{
    Rows rows;
    const QPointF origin(margin(), top(block.blockNumber()));
    PiecedParagraph *paragraph = paragraphOf(block);
    if (!paragraph) {
        rows.layout = block.layout();
        rows.origin = origin;
        rows.start = block.position();
        return rows;
    }
    rows.layout = &paragraph->layout(piece);
    // Only after layout(), which may have changed the paragraph's height. The origin taken above
    // stays right, as a block's top depends on the blocks before it alone.
    keepHeight(block, *paragraph);
    rows.origin = origin + QPointF(0, paragraph->pieceTop(piece));
    rows.start = block.position() + paragraph->pieceStart(piece);
    rows.ofLongParagraph = true;
    rows.endsParagraph = piece == paragraph->pieceCount() - 1;
    return rows;
}

LongLineLayout::Rows LongLineLayout::rowsHolding(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const PiecedParagraph *paragraph = paragraphOf(block);
    return rowsAt(block, paragraph ? paragraph->pieceAt(position - block.position()) : 0);
}

LongLineLayout::Rows LongLineLayout::rowsAtY(qreal y) const
{
    const int number = blockAtY(y);
    const QTextBlock block = document()->findBlockByNumber(number);
    const PiecedParagraph *paragraph = paragraphOf(block);
    return rowsAt(block, paragraph ? paragraph->pieceAtY(y - top(number)) : 0);
}

int LongLineLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy) const
{
    // Nothing has been laid out yet. Otherwise the nearest position is given, whatever accuracy is
    // asked for.
    if (heights.empty())
        return -1;
    const Rows rows = rowsAtY(point.y());
    return rows.start + positionIn(*rows.layout, point - rows.origin);
}

QRectF LongLineLayout::cursorRect(int position) const
{
    const Rows rows = rowsHolding(position);
    const QTextLine row = rows.layout->lineForTextPosition(position - rows.start);
    const qreal width = cursorWidthOf(this);
    // Without rows the cursor still has a place, but no height.
    if (!row.isValid())
        return QRectF(rows.origin, QSizeF(width, 0));
    return QRectF(rows.origin + QPointF(row.cursorToX(position - rows.start), row.y()), QSizeF(width, row.height()));
}

int LongLineLayout::movedPosition(int position, QTextCursor::MoveOperation operation) const
{
    const QTextBlock block = document()->findBlock(position);
    PiecedParagraph *paragraph = paragraphOf(block);
    if (!paragraph || laidOutWidth <= 0)
        return -1;
    const int at = position - block.position();
    const QTextLayout::CursorMode mode =
        operation == QTextCursor::NextWord || operation == QTextCursor::PreviousWord ? QTextLayout::SkipWords
                                                                                      : QTextLayout::SkipCharacters;
    switch (operation) {
    case QTextCursor::Up:
    case QTextCursor::Down: {
        // One unit above or below the cursor's rectangle lies in the neighbouring row, be it in
        // this piece, the next one or another block; at the text's edge the hit test falls back on
        // the outermost row.
        const QRectF cursor = cursorRect(position);
        return hitTest(QPointF(cursor.left(), operation == QTextCursor::Up ? cursor.top() - 1 : cursor.bottom() + 1),
                       Qt::FuzzyHit);
    }
    case QTextCursor::StartOfLine:
    case QTextCursor::EndOfLine: {
        const Rows rows = rowsHolding(position);
        const QTextLine row = rows.layout->lineForTextPosition(position - rows.start);
        if (operation == QTextCursor::StartOfLine)
            return rows.start + row.textStart();
        // A row of 80 characters from position 1000 ends at 1080, which already shows at the start
        // of the next row, so the cursor goes to 1079. Only the paragraph's last row has its end
        // to itself.
        const int end = rows.start + row.textStart() + row.textLength();
        // Before the space a row breaks after, as Qt puts it.
        return end == block.position() + paragraph->length() ? end : end - 1;
    }
    case QTextCursor::NextCharacter:
    case QTextCursor::NextWord: {
        // From the paragraph's end the step crosses the separator into the next block, but stops
        // at the text's last position.
        if (at == paragraph->length())
            return std::min(position + 1, document()->characterCount() - 1);
        const int piece = paragraph->pieceAt(at);
        const int start = paragraph->pieceStart(piece);
        return block.position() + start + paragraph->layout(piece).nextCursorPosition(at - start, mode);
    }
    case QTextCursor::PreviousCharacter:
    case QTextCursor::PreviousWord: {
        if (at == 0)
            return std::max(0, position - 1);
        // Chosen by the character before the cursor: at the very start of a piece, the way back
        // leads into the piece before it.
        const int piece = paragraph->pieceAt(at - 1);
        const int start = paragraph->pieceStart(piece);
        return block.position() + start + paragraph->layout(piece).previousCursorPosition(at - start, mode);
    }
    default:
        return -1;
    }
}

void LongLineLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (heights.empty())
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    painter->setPen(context.palette.color(QPalette::Text));
    const int count = int(heights.size());
    int number = blockAtY(clip.top());
    // top() is asked again for each block, because drawing a long paragraph may have corrected its
    // height and moved those below.
    for (QTextBlock block = document()->findBlockByNumber(number); number < count && top(number) < clip.bottom();
         block = block.next(), ++number) {
        PiecedParagraph *paragraph = paragraphOf(block);
        if (!paragraph) {
            drawRows(painter, rowsAt(block, 0), context);
            continue;
        }
        const int first = paragraph->pieceAtY(clip.top() - top(number));
        int piece = first;
        for (; piece < paragraph->pieceCount(); ++piece) {
            const Rows rows = rowsAt(block, piece);
            if (rows.origin.y() >= clip.bottom())
                break;
            drawRows(painter, rows, context);
        }
        // Only after the loop, as the rows drawn point into these layouts. With pieces 40 to 44
        // drawn, `piece` stands at 45 and the bounds are 24 and 61.
        paragraph->forgetLayoutsBut(first - keptAround, piece + keptAround);
    }
}

void LongLineLayout::drawRows(QPainter *painter, const Rows &rows, const PaintContext &context) const
{
    const int end = rows.start + int(rows.layout->text().size());
    QVector<QTextLayout::FormatRange> selected;
    for (const Selection &selection : context.selections) {
        // Each selection is cut to these rows and counted from their start: 1500 to 2500 on rows
        // holding 2000 to 4000 becomes 500 characters from 0.
        const int from = std::max(selection.cursor.selectionStart(), rows.start);
        const int to = std::min(selection.cursor.selectionEnd(), end);
        if (from < to)
            selected.append({from - rows.start, to - from, selection.format});
    }
    rows.layout->draw(painter, rows.origin, selected, context.clip);
    const int cursor = rows.ofLongParagraph ? shownCursor : context.cursorPosition;
    // The end of one piece is also the start of the next, which draws the cursor there; only the
    // paragraph's last piece draws it at its own end. A position of -1 fails the first test, so no
    // cursor shows.
    if (cursor >= rows.start && (cursor < end || (cursor == end && rows.endsParagraph)))
        rows.layout->drawCursor(painter, rows.origin, cursor - rows.start, cursorWidthOf(this));
}
