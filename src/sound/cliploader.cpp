/*
 * Runs each clip's reading and decoding on a one-thread pool, then posts loaded() back to the
 * loader's own thread.
 */
#include "cliploader.h"

#include "clipcache.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>

ClipLoader &ClipLoader::shared()
{
    // Never destroyed: decodings still running when the window closes tell it.
    static auto *loader = new ClipLoader;
    return *loader;
}

ClipLoader::ClipLoader()
{
    decoding.setMaxThreadCount(1);
    decoding.setExpiryTimeout(-1);
}

// bytes is called on the pool's thread; loaded() is queued only once clip() has returned, so its
// receivers find the result in the cache.
template <typename Bytes> void ClipLoader::decodeAway(const QString &key, Bytes bytes)
{
    decoding.start([this, key, bytes] {
        ClipCache::shared().clip(key, bytes());
        QMetaObject::invokeMethod(this, [this, key] { emit loaded(key); }, Qt::QueuedConnection);
    });
}

void ClipLoader::load(const QString &key, const QByteArray &mp3)
{
    decodeAway(key, [mp3] { return mp3; });
}

void ClipLoader::loadFile(const QString &key, const QString &path)
{
    // A file that does not open gives empty bytes, which decode to null.
    decodeAway(key, [path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
}
