#pragma once

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextObject>

#include <memory>
#include <set>
#include <vector>

class QPaintDevice;

// A paragraph too long for Qt to lay out in one piece, kept beside its
// block: its text in pieces of some 4 Ki characters, each ending after a
// space where one is near, and each laid out as a QTextLayout of its own
// when shown or measured. Rows never run across two pieces. Pieces not yet
// measured count as tall as their share of the measured ones.
class PiecedParagraph : public QTextBlockUserData
{
public:
    // The paragraphs of one document layout, each in it while it lives.
    using Registry = std::set<PiecedParagraph *>;

    explicit PiecedParagraph(std::shared_ptr<Registry> registry);
    ~PiecedParagraph() override;
    PiecedParagraph(const PiecedParagraph &) = delete;
    PiecedParagraph &operator=(const PiecedParagraph &) = delete;

    // Takes in the block's text after `removed` characters at `at` gave way
    // to `added`, its rows `width` wide; the change's pieces are measured
    // at once. Anything else than a change within its text, or another
    // width, starts the pieces anew. `known`, where not null, is the block's
    // text.
    void change(const QTextBlock &block, int at, int removed, int added, qreal width, QPaintDevice *device,
                const QString &known);

    // The block it is the paragraph of, or an invalid block once it has
    // gone from there.
    QTextBlock block() const;
    qreal height() const;
    int pieceCount() const { return int(pieces.size()); }
    int pieceStart(int piece) const { return pieces[size_t(piece)].start; }
    int pieceEnd(int piece) const { return pieceStart(piece) + pieces[size_t(piece)].length; }
    int length() const { return int(text.size()); }
    // The piece that holds the position `at` of the paragraph (the later
    // one where two pieces meet), and the one at height `y`.
    int pieceAt(int at) const;
    int pieceAtY(qreal y) const;
    qreal pieceTop(int piece) const;
    // The piece laid out, its rows from 0 down; it stays laid out until
    // forgotten.
    const QTextLayout &layout(int piece);
    // Forgets the glyphs of all laid out pieces but those from `first` to
    // `last`.
    void forgetLayoutsBut(int first, int last);
    // Measures pieces not yet measured, for about `milliseconds`: how much
    // taller the paragraph got (or shorter) above `*below`, and the top of
    // the first piece still to measure there, or of its end when none is
    // left.
    qreal measure(int milliseconds, qreal *below);
    bool allMeasured() const { return unmeasured == pieces.size(); }

private:
    struct Piece
    {
        int start = 0;
        int length = 0;
        qreal height = 0;
        bool measured = false;
        std::unique_ptr<QTextLayout> layout;
    };

    // The pieces of the text from `from` to `to`.
    std::vector<Piece> split(int from, int to) const;
    // Lays the piece out, its height measured; how much taller it got.
    qreal layOut(Piece &piece);
    void estimate(Piece &piece) const;
    void findFirstUnmeasured();
    void topsChanged() { topsValid = false; }

    std::shared_ptr<Registry> registry;
    QTextCursor start;
    int revision = -1;
    QString text;
    QFont font;
    QTextOption option;
    QPaintDevice *device = nullptr;
    qreal width = 0;
    // Height per character of the pieces measured so far.
    qreal heightPerCharacter = 0;
    std::vector<Piece> pieces;
    // The first piece not yet measured: all before it are.
    size_t unmeasured = 0;
    mutable std::vector<qreal> tops;
    mutable bool topsValid = false;
    std::vector<int> laidOut;
};
