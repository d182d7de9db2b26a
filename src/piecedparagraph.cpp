/*
 * Keeps a long paragraph as a run of adjoining pieces, so that an edit or a repaint lays out a few
 * of them instead of the whole text. change() cuts the text and gives each piece a height,
 * measured or estimated; layout() and measure() later replace estimates with real heights. New
 * heights mark the cached tops stale, and pieceTop() sums them again when next asked. Positions
 * down the page can therefore shift until all pieces are measured, and change() must run before
 * there are pieces to ask for.
 */
#include "piecedparagraph.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// Laying out a piece takes a millisecond or two; one of this size fills
// some rows of a window.
constexpr int pieceCharacters = 1 << 12;
// How far back from its full size a piece looks for a space to end after.
constexpr int spaceLookBack = 512;

} // namespace

PiecedParagraph::PiecedParagraph(std::shared_ptr<Registry> paragraphs)
    : registry(std::move(paragraphs))
{
    // The set holds plain pointers, so the destructor must take this one out again; sharing
    // ownership keeps the set alive until then.
    registry->insert(this);
}

PiecedParagraph::~PiecedParagraph()
{
    registry->erase(this);
}

void PiecedParagraph::change(const QTextBlock &block, int at, int removed, int added, qreal rowWidth,
                             QPaintDevice *paintDevice, const QString &known)
{
    // A cursor moves along with edits elsewhere in the document, so block() can still find the
    // paragraph later.
    start = QTextCursor(block);
    const bool sameRows = !pieces.empty() && rowWidth == width && paintDevice == device;
    // Qt gives a block a new revision with each change of its text, and
    // lays the whole text out again for a new page or layout.
    if (sameRows && block.revision() == revision && block.length() - 1 == length())
        return;
    revision = block.revision();
    const int oldLength = length();
    text = known.isNull() ? block.text() : known;
    // The indices in laidOut refer to the old pieces, so their layouts go before any piece is
    // replaced.
    for (int piece : laidOut)
        pieces[size_t(piece)].layout.reset();
    laidOut.clear();
    topsChanged();

    // The edit is taken in place only if the old length, less removed, plus added, gives the new
    // length. Replacing 2 characters by 5 in 10000 must leave 10003; then the touched pieces are
    // cut again and later ones move by 3.
    if (sameRows && at >= 0 && at + removed <= oldLength && oldLength - removed + added == length()) {
        const int first = pieceAt(at);
        const int last = pieceAt(at + removed);
        const int shift = added - removed;
        std::vector<Piece> fresh = split(pieceStart(first), pieceEnd(last) + shift);
        for (Piece &piece : fresh) {
            if (width > 0)
                layOut(piece);
            // Only the height is wanted here; a layout kept without an entry in laidOut would
            // escape forgetLayoutsBut().
            piece.layout.reset();
        }
        const auto after = pieces.erase(pieces.begin() + first, pieces.begin() + last + 1);
        for (auto later = after; later != pieces.end(); ++later)
            later->start += shift;
        pieces.insert(pieces.begin() + first, std::make_move_iterator(fresh.begin()),
                      std::make_move_iterator(fresh.end()));
        // Indices have changed, so the search for the first unmeasured piece starts over.
        unmeasured = 0;
        findFirstUnmeasured();
        return;
    }

    width = rowWidth;
    device = paintDevice;
    const QTextDocument *document = block.document();
    font = block.begin().fragment().charFormat().font().resolve(document->defaultFont());
    option = document->defaultTextOption();
    const QFontMetricsF metrics(font, device);
    // A first guess from the font: rows 20 high and characters 8 wide in a width of 800 give 0.2
    // per character.
    heightPerCharacter = width > 0 ? metrics.height() * metrics.averageCharWidth() / width : 0;
    pieces = split(0, length());
    unmeasured = 0;
    if (width <= 0 || pieces.empty())
        return;
    // The first piece tells the rest how tall they may be.
    Piece &first = pieces.front();
    layOut(first);
    first.layout.reset();
    heightPerCharacter = first.height / std::max(1, first.length);
    std::for_each(pieces.begin() + 1, pieces.end(), [this](Piece &piece) { estimate(piece); });
    findFirstUnmeasured();
}

QTextBlock PiecedParagraph::block() const
{
    // Once the block is removed the cursor stands in another one, whose user data is not this
    // object.
    const QTextBlock holder = start.block();
    return holder.userData() == this ? holder : QTextBlock();
}

std::vector<PiecedParagraph::Piece> PiecedParagraph::split(int from, int to) const
{
    std::vector<Piece> split;
    for (int at = from; at < to;) {
        int end = std::min(to, at + pieceCharacters);
        if (end < to) {
            const int full = end;
            // A full piece of 4096 characters may shrink to 3585 to end after a space. With no
            // space in its last 512, it is cut at full size, or one unit earlier to keep a
            // surrogate pair whole.
            while (end > full - spaceLookBack && text.at(end - 1) != QLatin1Char(' '))
                --end;
            if (end == full - spaceLookBack)
                end = text.at(full - 1).isHighSurrogate() ? full - 1 : full;
        }
        Piece piece;
        piece.start = at;
        piece.length = end - at;
        estimate(piece);
        split.push_back(std::move(piece));
        at = end;
    }
    return split;
}

void PiecedParagraph::estimate(Piece &piece) const
{
    piece.height = piece.length * heightPerCharacter;
}

qreal PiecedParagraph::layOut(Piece &piece)
{
    piece.layout = std::make_unique<QTextLayout>(text.mid(piece.start, piece.length), font, device);
    QTextLayout &layout = *piece.layout;
    layout.setTextOption(option);
    // Without its cache a layout shapes its text again for each repaint.
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(std::max<qreal>(width, 1));
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    layout.endLayout();
    // The old height may be an estimate, so the difference tells measure() how far the content
    // below moves.
    const qreal grown = height - piece.height;
    piece.height = height;
    piece.measured = true;
    topsChanged();
    return grown;
}

void PiecedParagraph::findFirstUnmeasured()
{
    while (unmeasured < pieces.size() && pieces[unmeasured].measured)
        ++unmeasured;
}

qreal PiecedParagraph::height() const
{
    return pieces.empty() ? 0 : pieceTop(pieceCount());
}

int PiecedParagraph::pieceAt(int at) const
{
    // Finds the first piece starting after the position and steps back one: with starts 0, 4000
    // and 8000, position 4000 gives piece 1. Without pieces the result is still 0.
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), at,
                                        [](int position, const Piece &piece) { return position < piece.start; });
    return std::max(0, int(after - pieces.begin()) - 1);
}

int PiecedParagraph::pieceAtY(qreal y) const
{
    // Called only to refresh tops before they are searched.
    pieceTop(0);
    // The last entry is the paragraph's bottom, not a piece, so it is left out; a height beyond
    // either end gives the nearest piece.
    const auto after = std::upper_bound(tops.begin(), tops.end() - 1, y);
    return std::clamp(int(after - tops.begin()) - 1, 0, std::max(0, pieceCount() - 1));
}

qreal PiecedParagraph::pieceTop(int piece) const
{
    if (!topsValid) {
        // One entry more than there are pieces: heights 100 and 50 give 0, 100 and 150, the last
        // being the whole height.
        tops.resize(pieces.size() + 1);
        qreal top = 0;
        for (size_t each = 0; each < pieces.size(); ++each) {
            tops[each] = top;
            top += pieces[each].height;
        }
        tops.back() = top;
        topsValid = true;
    }
    return tops[size_t(piece)];
}

const QTextLayout &PiecedParagraph::layout(int piece)
{
    Piece &shown = pieces[size_t(piece)];
    if (!shown.layout) {
        // This may replace an estimate, so tops read before the call can be out of date after it.
        layOut(shown);
        laidOut.push_back(piece);
    }
    return *shown.layout;
}

void PiecedParagraph::forgetLayoutsBut(int first, int last)
{
    const auto forgotten = std::remove_if(laidOut.begin(), laidOut.end(), [&](int piece) {
        if (piece >= first && piece <= last)
            return false;
        pieces[size_t(piece)].layout.reset();
        return true;
    });
    laidOut.erase(forgotten, laidOut.end());
}

qreal PiecedParagraph::measure(int milliseconds, qreal *below)
{
    QElapsedTimer clock;
    clock.start();
    qreal grown = 0;
    // layout() may have measured pieces since the last call without moving this index.
    findFirstUnmeasured();
    // Time is checked between pieces, so a call can overrun by one piece's layout.
    while (width > 0 && unmeasured < pieces.size() && clock.elapsed() < milliseconds) {
        Piece &piece = pieces[unmeasured];
        grown += layOut(piece);
        piece.layout.reset();
        findFirstUnmeasured();
    }
    *below = pieceTop(int(unmeasured));
    return grown;
}
