#pragma once

#include "piecedparagraph.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTimer>

#include <memory>
#include <vector>

// The editor's document layout while its text holds a paragraph longer than
// 64 Ki characters, which Qt's own layout takes seconds to lay out in one
// piece (1.8 s for 6 MB, 17 s for 50 MB). Paragraphs are laid out one above
// the other, each no wider than the page; a long one shows as the rows of
// its pieces, those shown laid out at once and the others measured in the
// background, 20 ms at a time, so that the text's height becomes exact.
// Qt's cursor reads the lines of the block's own layout, which a long
// paragraph never fills: the editor asks this layout instead where its
// cursor shows and where it moves.
class LongLineLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    explicit LongLineLayout(QTextDocument *document);

    static bool isLong(const QTextBlock &block);
    bool holdsLongLine() const { return !paragraphs->empty(); }

    // Where the cursor at `position` shows, in the text's coordinates.
    QRectF cursorRect(int position) const;
    // Where `operation` takes a cursor at `position` inside a long
    // paragraph, by characters, words or rows; -1 outside one.
    int movedPosition(int position, QTextCursor::MoveOperation operation) const;
    // That the next change puts `text` as a paragraph of its own at
    // `position`, for the paragraph to share rather than copy.
    void expectParagraph(int position, const QString &text)
    {
        expectedAt = position;
        expected = text;
    }
    // Where the cursor shows on a long line, as the editor blinks it; -1
    // for nowhere.
    void showCursorAt(int position) { shownCursor = position; }

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

signals:
    // The text above `y` got taller by `by` (or shorter), as measured.
    void grewAbove(qreal y, qreal by);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // A laid out text holding some rows: a block's own layout, or a piece of
    // a long one; `start` is the text's position of its first character.
    struct Rows
    {
        const QTextLayout *layout = nullptr;
        QPointF origin;
        int start = 0;
        bool ofLongParagraph = false;
        bool endsParagraph = true;
    };

    Rows rowsAt(const QTextBlock &block, int piece) const;
    Rows rowsHolding(int position) const;
    Rows rowsAtY(qreal y) const;
    void drawRows(QPainter *painter, const Rows &rows, const PaintContext &context) const;
    static PiecedParagraph *paragraphOf(const QTextBlock &block);
    qreal rowWidth() const;
    qreal margin() const;
    qreal top(int blockNumber) const;
    int blockAtY(qreal y) const;
    qreal layOut(QTextBlock block, int from, int removed, int added);
    // Takes in the height of a long paragraph, after pieces of it got laid
    // out, and tells the editor of it soon.
    void keepHeight(const QTextBlock &block, const PiecedParagraph &paragraph) const;
    void measureSome();

    std::shared_ptr<PiecedParagraph::Registry> paragraphs = std::make_shared<PiecedParagraph::Registry>();
    // The height of each block, and the tops summed from them.
    mutable std::vector<qreal> heights;
    mutable std::vector<qreal> tops;
    mutable bool topsValid = false;
    qreal laidOutWidth = -1;
    QTimer measuring;
    mutable QTimer heightNotice;
    int shownCursor = -1;
    int expectedAt = -1;
    QString expected;
};
