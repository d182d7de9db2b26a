#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

class QByteArray;

// Decodes clips for the players off the window's thread, each into the
// shared ClipCache, and says when one is ready. Lives on the players'
// thread; the clips decode one after another on a thread of its own,
// which stays for the next (a thread each time would come and go with its
// own descriptors).
class ClipLoader : public QObject
{
    Q_OBJECT

public:
    // The players' thread: the process's one loader, made with the first player.
    static ClipLoader &shared();

    // The players' thread: decodes the MP3 bytes as the clip named `key`.
    void load(const QString &key, const QByteArray &mp3);
    // The players' thread: reads the local file and decodes it as the clip named `key`.
    void loadFile(const QString &key, const QString &path);

signals:
    // The clip named `key` is in the cache, or has turned out not to decode.
    void loaded(const QString &key);

private:
    ClipLoader();

    QThreadPool decoding;
    template <typename Bytes> void decodeAway(const QString &key, Bytes bytes);
};
